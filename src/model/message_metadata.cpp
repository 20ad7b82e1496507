// The JSON forms of message metadata, its source and its token usage; the metadata
// keeps every key it does not know in `extra` and writes them back after its fields.
#include "model/message_metadata.hpp"

#include <tuple>
#include <utility>
#include <vector>

#include "model/record_forms.hpp"

namespace trovane {
namespace {

// Each schema ties JSON keys to the members of one record, and the shared model templates do the
// reading and writing from that table, so the methods of the source and the usage merely pass
// their schema on. The metadata adds a second stream to this: while its fields are read, a
// callback collects the remaining entries in a list, which becomes the `extra` object once the
// read has succeeded. Writing checks `extra` before producing anything, because code may have set
// it to something other than an object. Compact and pretty output share one path, and the writer
// decides the layout.
struct SourceSchema {
  using Record = SourceMetadata;
  static constexpr std::string_view expecting = "struct SourceMetadata";
  static constexpr std::string_view length = "struct SourceMetadata with 3 elements";
  static constexpr std::tuple fields{
      model::field("provider", &SourceMetadata::provider),
      model::field("original_id", &SourceMetadata::original_id),
      model::field("original_role", &SourceMetadata::original_role),
  };
};

struct UsageSchema {
  using Record = TokenUsage;
  static constexpr std::string_view expecting = "struct TokenUsage";
  // The number is plain text and not derived from the tuple, so a field added below needs it
  // changed here too.
  static constexpr std::string_view length = "struct TokenUsage with 3 elements";
  static constexpr std::tuple fields{
      model::field("input_tokens", &TokenUsage::input_tokens),
      model::field("output_tokens", &TokenUsage::output_tokens),
      model::field("total_tokens", &TokenUsage::total_tokens),
  };
};

// The metadata's own fields; `extra` has no key of its own.
struct MetadataSchema {
  using Record = MessageMetadata;
  static constexpr std::string_view expecting = "struct MessageMetadata";
  // Empty, where the other schemas name a number of elements: both metadata readers pass
  // Forms::ObjectOnly.
  static constexpr std::string_view length = "";
  // is_field_key repeats these three names by hand. A field added here has to be added there as
  // well, or an extra entry of that name would be written as a second key in text and would
  // overwrite the field in the value form.
  static constexpr std::tuple fields{
      model::field("source", &MessageMetadata::source),
      model::field("model", &MessageMetadata::model),
      model::field("usage", &MessageMetadata::usage),
  };
};

using Held = std::vector<std::pair<std::string, json::Value>>;

// An extra entry named like a field of the metadata could only come from metadata
// built in code; writing it would repeat the key, so the field wins.
bool is_field_key(const std::string& key) {
  return key == "source" || key == "model" || key == "usage";
}

// Gives the words for the error message, or nullptr when `extra` can be merged into the metadata's
// object.
const char* flatten_kind(const json::Value& extra) {
  switch (extra.type()) {
    case json::Value::value_t::boolean:
      return "a boolean";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
      return "an integer";
    case json::Value::value_t::number_float:
      return "a float";
    case json::Value::value_t::string:
      return "a string";
    case json::Value::value_t::array:
      return "a sequence";
    case json::Value::value_t::binary:
      return "a byte array";
    default:
      return nullptr;  // objects and null can be flattened
  }
}

// Later entries with the same key replace earlier ones.
json::Value extra_from(Held& held) {
  // Starting from an empty object means that metadata read without unknown keys gets {} as its
  // `extra`, not null.
  json::Value extra = json::Value::object();
  auto& entries = extra.get_ref<json::Value::object_t&>();
  // Moves keys and values out, so the held list is spent afterwards.
  for (auto& [key, value] : held) entries[std::move(key)] = std::move(value);
  return extra;
}

}  // namespace

namespace model {

// An `extra` holding the number 5 fails with "can only flatten structs and maps (got an integer)".
// It stands outside the unnamed namespace, so an enclosing record can run the check before it
// starts writing.
Result<void> check_flatten(const MessageMetadata& metadata) {
  if (const char* kind = flatten_kind(metadata.extra))
    return fail(std::string("can only flatten structs and maps (got ") + kind + ")");
  return {};
}

}  // namespace model

// ------------------------------------------------------------------ SourceMetadata

json::Value SourceMetadata::to_value() const {
  return model::value_object<SourceSchema>(*this);
}

void SourceMetadata::append_sorted(std::string& out) const {
  model::append_sorted_object<SourceSchema>(out, *this);
}

// Absent metadata source becomes an explicit null here, not a missing key.
json::Value SourceMetadata::to_value(const std::optional<SourceMetadata>& source) {
  return source ? source->to_value() : json::Value(nullptr);
}

// Appends to `out`; the writer made from the string alone gives the compact layout, so the same
// member function serves both forms.
void SourceMetadata::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  serialize_pretty(writer);
}

void SourceMetadata::serialize_pretty(json::Writer& writer) const {
  model::write_object<SourceSchema>(writer, *this);
}

json::Expected<SourceMetadata> SourceMetadata::deserialize(json::Reader& reader) {
  return model::read_text<SourceSchema>(reader);
}

json::Expected<SourceMetadata> SourceMetadata::from_value(json::Value value) {
  return model::read_value<SourceSchema>(std::move(value));
}

// ------------------------------------------------------------------ TokenUsage

json::Value TokenUsage::to_value() const {
  return model::value_object<UsageSchema>(*this);
}

void TokenUsage::append_sorted(std::string& out) const {
  model::append_sorted_object<UsageSchema>(out, *this);
}

json::Value TokenUsage::to_value(const std::optional<TokenUsage>& usage) {
  return usage ? usage->to_value() : json::Value(nullptr);
}

void TokenUsage::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  serialize_pretty(writer);
}

void TokenUsage::serialize_pretty(json::Writer& writer) const {
  model::write_object<UsageSchema>(writer, *this);
}

json::Expected<TokenUsage> TokenUsage::deserialize(json::Reader& reader) {
  return model::read_text<UsageSchema>(reader);
}

json::Expected<TokenUsage> TokenUsage::from_value(json::Value value) {
  return model::read_value<UsageSchema>(std::move(value));
}

// ------------------------------------------------------------------ MessageMetadata

Result<json::Value> MessageMetadata::to_value(const std::optional<MessageMetadata>& metadata) {
  if (!metadata) return json::Value(nullptr);
  if (auto checked = model::check_flatten(*metadata); !checked) return std::unexpected(checked.error());
  json::Value object = model::value_object<MetadataSchema>(*metadata);
  // After the check `extra` is either an object or null, and null adds nothing.
  if (metadata->extra.is_object()) {
    for (const auto& [key, value] : metadata->extra.get_ref<const json::Value::object_t&>()) {
      // Assignment would replace the field already in the object, hence the test: an extra of
      // {"model":"x","k":1} contributes only k.
      if (!is_field_key(key)) object[key] = value;
    }
  }
  return object;
}

Result<void> MessageMetadata::append_sorted(std::string& out, const std::optional<MessageMetadata>& metadata) {
  if (!metadata) {
    out += "null";
    return {};
  }
  if (auto checked = model::check_flatten(*metadata); !checked) return checked;
  // The fields and the extra entries merged by key, as one sorted object holds them.
  out += '{';
  std::size_t next = 0;
  bool first = true;
  if (metadata->extra.is_object()) {
    for (const auto& [key, value] : metadata->extra.get_ref<const json::Value::object_t&>()) {
      if (is_field_key(key)) continue;
      model::append_sorted_fields<MetadataSchema>(out, *metadata, next, first, key);
      model::append_entry_quoted_key(out, first, key);
      json::append_compact(out, value);
    }
  }
  model::append_sorted_fields<MetadataSchema>(out, *metadata, next, first);
  out += '}';
  return {};
}

Result<void> MessageMetadata::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  return serialize_pretty(writer);
}

Result<void> MessageMetadata::serialize_pretty(json::Writer& writer) const {
  // Has to come before begin_object: on failure the writer has received nothing, and no
  // half-written object is left in the output.
  if (auto checked = model::check_flatten(*this); !checked) return checked;
  writer.begin_object();
  // Writes just the members, without braces, so that the extra entries below can join the same
  // object.
  model::write_fields<MetadataSchema>(writer, *this);
  if (extra.is_object()) {
    // Runs in the object's key order, not the order of the input: unknown keys read as b, a are
    // written as a, b.
    for (const auto& [key, value] : extra.get_ref<const json::Value::object_t&>()) {
      if (is_field_key(key)) continue;
      writer.key(key);
      writer.value(value);
    }
  }
  writer.end_object();
  return {};
}

json::Expected<MessageMetadata> MessageMetadata::deserialize(json::Reader& reader) {
  Held held;
  // Has to consume the value that follows the key, since the reader goes on from wherever this
  // leaves it. Repeated unknown keys are held twice and settled later by extra_from.
  auto hold = [&held](json::Reader& r, const std::string& key) -> model::Done {
    auto value = model::read_kept(r);
    if (!value) return model::failed(std::move(value.error()));
    held.emplace_back(key, std::move(*value));
    return {};
  };
  auto metadata = model::read_text<MetadataSchema>(reader, model::Forms::ObjectOnly, hold);
  if (!metadata) return metadata;
  // Reached only on success; after a fault the entries collected so far are dropped with the list.
  metadata->extra = extra_from(held);
  return metadata;
}

json::Expected<MessageMetadata> MessageMetadata::from_value(json::Value value) {
  Held held;
  // The value is already parsed, so it is moved into the list and this step reports no fault of
  // its own.
  auto hold = [&held](const std::string& key, json::Value&& v) -> model::Done {
    held.emplace_back(key, std::move(v));
    return {};
  };
  auto metadata = model::read_value<MetadataSchema>(std::move(value), model::Forms::ObjectOnly, hold);
  if (!metadata) return metadata;
  metadata->extra = extra_from(held);
  return metadata;
}

}  // namespace trovane
