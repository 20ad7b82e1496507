// The JSON forms of a content block: `type` first when written; when read, the whole
// block is buffered first (the tag may stand anywhere), then the variant is read.
#include "model/content_block.hpp"

#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/check_value.hpp"
#include "json/object_walk.hpp"
#include "model/record_forms.hpp"

namespace trovane {
namespace {

using Block = ContentBlock;
using model::field;

// Reads and writes content blocks, with one schema per variant giving its tag, message texts and
// fields. Writing visits the held record, finds its schema through SchemaOf and puts the tag ahead
// of the fields. Reading goes the other way: match_tag turns the tag into an index into Schemas,
// and dispatch calls a generic reader with the schema at that index. deserialize works from text
// and from_value from a parsed value; both accept an object, or an array that starts with the tag,
// and finish in variant_from_entries or variant_from_elements.
struct TextSchema {
  using Record = Block::Text;
  static constexpr std::string_view tag = "text";
  static constexpr std::string_view expecting = "struct variant ContentBlock::Text";
  // The number in this text counts the fields without the tag. It is written by hand, so a change
  // to the tuple below needs a change here too.
  static constexpr std::string_view length = "struct variant ContentBlock::Text with 1 element";
  static constexpr std::tuple fields{field("text", &Block::Text::text)};
};

struct ThinkingSchema {
  using Record = Block::Thinking;
  static constexpr std::string_view tag = "thinking";
  static constexpr std::string_view expecting = "struct variant ContentBlock::Thinking";
  static constexpr std::string_view length = "struct variant ContentBlock::Thinking with 2 elements";
  // Each entry ties a JSON key to the member that holds it. The generic readers and writers get
  // the fields from here, so a new member of the record needs its own entry.
  static constexpr std::tuple fields{
      field("thinking", &Block::Thinking::thinking),
      field("signature", &Block::Thinking::signature),
  };
};

struct ToolUseSchema {
  using Record = Block::ToolUse;
  static constexpr std::string_view tag = "tool_use";
  static constexpr std::string_view expecting = "struct variant ContentBlock::ToolUse";
  static constexpr std::string_view length = "struct variant ContentBlock::ToolUse with 3 elements";
  static constexpr std::tuple fields{
      field("id", &Block::ToolUse::id),
      field("name", &Block::ToolUse::name),
      field("input", &Block::ToolUse::input),
  };
};

struct ToolResultSchema {
  using Record = Block::ToolResult;
  static constexpr std::string_view tag = "tool_result";
  static constexpr std::string_view expecting = "struct variant ContentBlock::ToolResult";
  static constexpr std::string_view length = "struct variant ContentBlock::ToolResult with 3 elements";
  static constexpr std::tuple fields{
      field("tool_use_id", &Block::ToolResult::tool_use_id),
      field("content", &Block::ToolResult::content),
      field("is_error", &Block::ToolResult::is_error),
  };
};

struct ImageSchema {
  using Record = Block::Image;
  static constexpr std::string_view tag = "image";
  static constexpr std::string_view expecting = "struct variant ContentBlock::Image";
  static constexpr std::string_view length = "struct variant ContentBlock::Image with 2 elements";
  static constexpr std::tuple fields{
      field("mime_type", &Block::Image::mime_type),
      field("data", &Block::Image::data),
  };
};

struct FileSchema {
  using Record = Block::File;
  static constexpr std::string_view tag = "file";
  static constexpr std::string_view expecting = "struct variant ContentBlock::File";
  static constexpr std::string_view length = "struct variant ContentBlock::File with 2 elements";
  static constexpr std::tuple fields{
      field("path", &Block::File::path),
      field("content", &Block::File::content),
  };
};

// In the declared order of the variants, which is also the order of the tag list in
// the unknown-variant message.
using Schemas = std::tuple<TextSchema, ThinkingSchema, ToolUseSchema, ToolResultSchema, ImageSchema, FileSchema>;

// Leads from a record type back to its schema when a block is written. The general template has no
// body, so a new alternative in the variant without a specialization stops the build at the visits
// below.
template <class V>
struct SchemaOf;
template <>
struct SchemaOf<Block::Text> : TextSchema {};
template <>
struct SchemaOf<Block::Thinking> : ThinkingSchema {};
template <>
struct SchemaOf<Block::ToolUse> : ToolUseSchema {};
template <>
struct SchemaOf<Block::ToolResult> : ToolResultSchema {};
template <>
struct SchemaOf<Block::Image> : ImageSchema {};
template <>
struct SchemaOf<Block::File> : FileSchema {};

constexpr std::string_view kExpecting = "internally tagged enum ContentBlock";
// Besides its use for reading and writing, this key is named in the missing-field and
// duplicate-field faults.
constexpr std::string_view kTagKey = "type";

std::size_t match_tag(std::string_view text) {
  std::size_t index = 0;
  std::size_t found = std::tuple_size_v<Schemas>;
  std::apply(
      [&](auto... schema) {
        (void)((decltype(schema)::tag == text ? (found = index, true) : (++index, false)) || ...);
      },
      Schemas{});
  return found;
}

// This list is separate from Schemas and has to be kept in the same order and complete by hand
// when a variant is added.
json::ReadError unknown_tag(std::string_view text) {
  return model::unknown_variant(text, {"text", "thinking", "tool_use", "tool_result", "image", "file"});
}

// Calls f(std::type_identity<Schema>{}) for the variant of `tag`.
// The unknown-tag text is made only when no variant matched: a block is read for
// every message, and formatting the text each time cost a success path dearly.
template <class F>
json::Expected<Block> dispatch(std::size_t tag, F&& f) {
  std::optional<json::Expected<Block>> result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((tag == I ? (result.emplace(f(std::type_identity<std::tuple_element_t<I, Schemas>>{})), true)
                     : false) ||
           ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Schemas>>{});
  if (!result) return model::failed(unknown_tag(""));
  return std::move(*result);
}

// The variant's record from the kept entries of an object (which may repeat a key).
template <class S, class Entries>
json::Expected<Block> variant_from_entries(Entries& entries) {
  // Entries is the Kept list when the block came from text, and the object's own map when it came
  // from from_value. Only the list can hold the same key twice.
  typename S::Record record{};
  model::DropUnknown drop;
  if (auto e = model::read_entries<S>(entries, record, drop); !e) return model::failed(std::move(e.error()));
  return Block(std::move(record));
}

// The variant's record from the kept elements after the tag of an array.
template <class S>
json::Expected<Block> variant_from_elements(std::span<json::Value> elements) {
  typename S::Record record{};
  if (auto e = model::read_elements<S>(elements, record); !e) return model::failed(std::move(e.error()));
  constexpr std::size_t n = model::field_count<S>;
  if (elements.size() > n)
    return model::failed(model::invalid_length(elements.size(), model::elements_in_sequence(n)));
  return Block(std::move(record));
}

using Kept = std::vector<std::pair<std::string, json::Value>>;

// The tag's value from text: a string naming one of the variants.
json::Expected<std::size_t> read_tag(json::Reader& r) {
  if (r.peek_ws() != '"') return model::failed(r.invalid_type_here("variant identifier"));
  // The buffer is kept per thread to reuse its memory between blocks. Its content lasts until the
  // next call, which is enough because the result is an index and not a view of the text.
  thread_local std::string text;
  if (auto s = r.read_string_into(text); !s) return model::failed(std::move(s.error()));
  std::size_t tag = match_tag(text);
  // The fault is built by the reader from the message alone; tag_of, which has no reader, returns
  // the bare fault instead.
  if (tag == std::tuple_size_v<Schemas>) return model::failed(r.error(unknown_tag(text).message));
  return tag;
}

// The counterpart of read_tag for a value already parsed, with the same expected text, so both
// ways of reading refuse a bad tag in the same terms.
json::Expected<std::size_t> tag_of(const json::Value& v) {
  if (!v.is_string()) return model::failed(model::invalid_type_of(v, "variant identifier"));
  const auto& text = v.get_ref<const std::string&>();
  std::size_t tag = match_tag(text);
  if (tag == std::tuple_size_v<Schemas>) return model::failed(unknown_tag(text));
  return tag;
}

// S can't be deduced from S::Record, so callers must name the schema. The tag is written before
// the fields, which lets a reader of the text meet it first.
template <class S>
void write_block(json::Writer& w, const typename S::Record& record) {
  w.begin_object();
  w.key(kTagKey);
  w.string(S::tag);
  model::write_fields<S>(w, record);
  w.end_object();
}

// The fields of variant S after its tag, read straight into the record; nothing on any
// fault (a repeated key, a field of the wrong kind, a missing one, bad text), which the
// caller then finds again the way the buffered reading reports it.
template <class S>
std::optional<Block> fields_after_tag(json::Reader& r, std::string& key) {
  typename S::Record record{};
  model::Seen<S> seen{};
  const bool read =
      json::read_fields(
          r, key, seen, json::RepeatAt::Key, [](std::string_view name) { return model::match_field<S>(name); },
          [&](std::size_t index) {
            return model::with_field<S>(index, [&](const auto& f) {
              using T = typename std::remove_cvref_t<decltype(f)>::Type;
              return model::Kind<T>::read(r, record.*(f.member));
            });
          },
          [&](std::string_view name) -> model::Done {
            if (name == kTagKey) return model::failed(json::duplicate_field(kTagKey));
            return json::check_value(r);
          },
          /*first=*/false)
          .has_value();
  if (!read || !model::check_missing<S>(seen) || !r.end_object()) return std::nullopt;
  r.leave();
  return Block(std::move(record));
}

// A block whose tag comes first, as this program writes every block, read straight into
// its variant: the same block the buffered reading gives, without keeping a value of each
// entry first. Nothing when the block is of any other shape or has any fault.
std::optional<Block> read_tag_first(json::Reader& r) {
  if (r.peek_ws() != '{' || !r.enter()) return std::nullopt;
  r.eat();
  thread_local std::string key;
  bool first = true;
  auto more = r.next_key(first, key);
  if (!more || !*more || key != kTagKey || !r.colon() || r.peek_ws() != '"') return std::nullopt;
  thread_local std::string text;
  if (!r.read_string_into(text)) return std::nullopt;
  const std::size_t tag = match_tag(text);
  std::optional<Block> block;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((tag == I ? (block = fields_after_tag<std::tuple_element_t<I, Schemas>>(r, key), true) : false) || ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Schemas>>{});
  return block;
}

}  // namespace

// The resulting object sorts its keys by bytes, so the tag isn't necessarily first when it is
// written: for a text block "text" comes before "type". The serialize functions keep the tag in
// front.
json::Value ContentBlock::to_value() const {
  return std::visit(
      [](const auto& record) {
        using S = SchemaOf<std::remove_cvref_t<decltype(record)>>;
        json::Value object = json::Value::object();
        object[std::string(kTagKey)] = std::string(S::tag);
        model::value_fields<S>(object, record);
        return object;
      },
      value);
}

void ContentBlock::append_sorted(std::string& out) const {
  std::visit(
      [&](const auto& record) {
        using S = SchemaOf<std::remove_cvref_t<decltype(record)>>;
        // The tag takes its place among the fields by the order of its key.
        out += '{';
        std::size_t next = 0;
        bool first = true;
        model::append_sorted_fields<S>(out, record, next, first, kTagKey);
        model::append_entry_key(out, first, kTagKey);
        json::append_quoted(out, S::tag);
        model::append_sorted_fields<S>(out, record, next, first);
        out += '}';
      },
      value);
}

// Appends to out without clearing it. The compact layout comes from the writer made here, so the
// pretty function can serve both forms.
void ContentBlock::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  serialize_pretty(writer);
}

// Layout and depth are those of the caller's writer, so a block can be written inside an object or
// array that is already open.
void ContentBlock::serialize_pretty(json::Writer& writer) const {
  std::visit(
      [&](const auto& record) {
        using S = SchemaOf<std::remove_cvref_t<decltype(record)>>;
        write_block<S>(writer, record);
      },
      value);
}

json::Expected<ContentBlock> ContentBlock::deserialize(json::Reader& r) {
  {
    // Tried on a copy of the cursor: should it fail, the reading below starts over
    // from the block's first byte and reports the fault as it always did.
    json::Reader ahead = r;
    if (auto block = read_tag_first(ahead)) {
      r = ahead;
      return std::move(*block);
    }
  }
  int c = r.peek_ws();
  bool object = c == '{';
  if (!object && c != '[') return model::failed(r.invalid_type_here(kExpecting));
  if (auto e = r.enter(); !e) return model::failed(std::move(e.error()));
  r.eat();

  // First the whole block: the tag wherever it stands, every other entry kept.
  std::size_t tag = 0;
  Kept entries;
  std::vector<json::Value> elements;
  model::Done body = [&]() -> model::Done {
    if (object) {
      std::array<bool, 1> have_tag{};
      std::string key;
      model::Done walked = json::read_fields(
          r, key, have_tag, json::RepeatAt::Key,
          [](std::string_view name) { return name == kTagKey ? std::size_t{0} : std::size_t{1}; },
          [&](std::size_t) -> model::Done {
            auto read = read_tag(r);
            if (!read) return model::failed(std::move(read.error()));
            tag = *read;
            return {};
          },
          [&](std::string_view) -> model::Done {
            auto kept = model::read_kept(r);
            if (!kept) return model::failed(std::move(kept.error()));
            entries.emplace_back(key, std::move(*kept));
            return {};
          });
      if (!walked) return walked;
      if (!have_tag[0]) return model::failed(model::missing_field(kTagKey));
      return {};
    }
    bool first = true;
    auto more = r.next_element(first);
    if (!more) return model::failed(std::move(more.error()));
    if (!*more) return model::failed(model::missing_field(kTagKey));
    auto read = read_tag(r);
    if (!read) return model::failed(std::move(read.error()));
    tag = *read;
    while (true) {
      more = r.next_element(first);
      if (!more) return model::failed(std::move(more.error()));
      if (!*more) return {};
      auto kept = model::read_kept(r);
      if (!kept) return model::failed(std::move(kept.error()));
      elements.push_back(std::move(*kept));
    }
  }();
  model::Done end = object ? r.end_object() : r.end_array();
  r.leave();
  if (auto closed = model::close_after(r, std::move(body), std::move(end)); !closed)
    return model::failed(std::move(closed.error()));

  // Then the variant. Its faults carry no position of their own: the reader of the
  // enclosing list places them after the list's end.
  return dispatch(tag, [&](auto schema) {
    using S = typename decltype(schema)::type;
    if (object) return variant_from_entries<S>(entries);
    return variant_from_elements<S>(elements);
  });
}

json::Expected<std::vector<ContentBlock>> ContentBlock::deserialize_list(json::Reader& reader) {
  std::vector<ContentBlock> blocks;
  if (auto e = model::Kind<std::vector<ContentBlock>>::read(reader, blocks); !e)
    return model::failed(std::move(e.error()));
  return blocks;
}

// The value is taken as a parameter of its own, so its entries can be erased or altered without
// touching the caller's object.
json::Expected<ContentBlock> ContentBlock::from_value(json::Value value) {
  if (value.is_object()) {
    auto& entries = value.get_ref<json::Value::object_t&>();
    auto found = entries.find(std::string(kTagKey));
    if (found == entries.end()) return model::failed(model::missing_field(kTagKey));
    auto tag = tag_of(found->second);
    if (!tag) return model::failed(std::move(tag.error()));
    // The tag is already an index here, so its entry can go. The variant's reader then gets the
    // entries without the tag, as it does from deserialize.
    entries.erase(found);
    return dispatch(*tag, [&](auto schema) {
      using S = typename decltype(schema)::type;
      return variant_from_entries<S>(entries);
    });
  }
  if (value.is_array()) {
    auto& elements = value.get_ref<json::Value::array_t&>();
    if (elements.empty()) return model::failed(model::missing_field(kTagKey));
    auto tag = tag_of(elements.front());
    if (!tag) return model::failed(std::move(tag.error()));
    // The view starts after the tag and is empty for an array that holds the tag alone.
    std::span<json::Value> rest(elements.data() + 1, elements.size() - 1);
    return dispatch(*tag, [&](auto schema) {
      using S = typename decltype(schema)::type;
      return variant_from_elements<S>(rest);
    });
  }
  return model::failed(model::invalid_type_of(value, kExpecting));
}

}  // namespace trovane
