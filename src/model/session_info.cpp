// The fields of TrovaneMeta and SessionInfo and their JSON forms, all through the
// shared record forms.
#include "model/session_info.hpp"

#include <tuple>

#include "model/record_forms.hpp"
#include "platform/system.hpp"
#include "platform/version.hpp"

namespace trovane {

// Fills the meta block for a session taken from a provider's store, and gives both session records
// their text and value forms. All of these forms go through one schema per record, which fixes the
// key names, the written order and the places in the array form. The compact writers only make a
// json::Writer over the string and pass it to serialize_pretty, so each record has a single
// writing path.
TrovaneMeta make_meta(std::string_view provider_id, std::string source_session_id,
                      std::optional<DateTime> converted_at) {
  TrovaneMeta meta;
  meta.version = "1.0";
  meta.converted_from = std::string(provider_id);
  // The clock is read only when no time is given; a caller that needs repeatable output passes its
  // own.
  meta.converted_at = converted_at ? *converted_at : platform::now_utc();
  meta.trovane_version = std::string(platform::program_version());
  meta.source_session_id = std::move(source_session_id);
  // The same id as converted_from; the two differ only if a caller changes one later.
  meta.source_provider = std::string(provider_id);
  meta.converted_by = "trovane-cli";
  return meta;
}
namespace {

// converted_by may be left out of an object, but the array form still needs its place: six
// elements are refused, seven ending in null are accepted.
struct MetaSchema {
  using Record = TrovaneMeta;
  static constexpr std::string_view expecting = "struct TrovaneMeta";
  static constexpr std::string_view length = "struct TrovaneMeta with 7 elements";
  static constexpr std::tuple fields{
      model::field("version", &TrovaneMeta::version),
      model::field("converted_from", &TrovaneMeta::converted_from),
      model::field("converted_at", &TrovaneMeta::converted_at),
      model::field("trovane_version", &TrovaneMeta::trovane_version),
      model::field("source_session_id", &TrovaneMeta::source_session_id),
      model::field("source_provider", &TrovaneMeta::source_provider),
      model::field("converted_by", &TrovaneMeta::converted_by),
  };
};

// Only id is required. The order counts for arrays, as in ["s","T",null,null,null,["a","b"]],
// where the tags are sixth; the value form sorts its keys instead.
struct InfoSchema {
  using Record = SessionInfo;
  static constexpr std::string_view expecting = "struct SessionInfo";
  static constexpr std::string_view length = "struct SessionInfo with 6 elements";
  static constexpr std::tuple fields{
      model::field("id", &SessionInfo::id),
      model::field("title", &SessionInfo::title),
      model::field("project_dir", &SessionInfo::project_dir),
      model::field("created_at", &SessionInfo::created_at),
      model::field("last_active_at", &SessionInfo::last_active_at),
      model::field("tags", &SessionInfo::tags),
  };
};

}  // namespace

json::Value TrovaneMeta::to_value() const {
  return model::value_object<MetaSchema>(*this);
}

void TrovaneMeta::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  serialize_pretty(writer);
}

void TrovaneMeta::serialize_pretty(json::Writer& writer) const {
  model::write_object<MetaSchema>(writer, *this);
}

json::Expected<TrovaneMeta> TrovaneMeta::deserialize(json::Reader& reader) {
  return model::read_text<MetaSchema>(reader);
}

// Takes the value over and moves it into the reader. Faults found this way carry no line or
// column, unlike those of deserialize.
json::Expected<TrovaneMeta> TrovaneMeta::from_value(json::Value value) {
  return model::read_value<MetaSchema>(std::move(value));
}

json::Value SessionInfo::to_value() const {
  return model::value_object<InfoSchema>(*this);
}

void SessionInfo::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  serialize_pretty(writer);
}

void SessionInfo::serialize_pretty(json::Writer& writer) const {
  model::write_object<InfoSchema>(writer, *this);
}

json::Expected<SessionInfo> SessionInfo::deserialize(json::Reader& reader) {
  return model::read_text<InfoSchema>(reader);
}

json::Expected<SessionInfo> SessionInfo::from_value(json::Value value) {
  return model::read_value<InfoSchema>(std::move(value));
}

}  // namespace trovane
