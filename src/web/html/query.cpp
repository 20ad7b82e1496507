// Percent decoding and the strict query decoder: browsers send what they are given
// ("%ZZ", "100%"), so a bad escape stays literal instead of failing the request.
#include "web/html/query.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace trovane::web {

namespace {

// Turns a raw query into a typed record in stages: query_pairs splits and decodes it, decode_form
// puts each value into the slot of its declared field, and the two record decoders read the slots
// by name. Splitting comes before percent decoding, so an encoded "&" or "=" stays part of its
// value. Unknown names are skipped, while a repeated field or a bad boolean ends the decoding with
// an error that query_rejection can turn into an answer. The digit helper returns -1 for a
// non-digit, which is how a bad escape is recognised.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A single pass: a decoded byte is not looked at again, so "%2541" gives "%41" and not "A". An
// escape cut off by the end, as in "a%2", is kept because both digits must lie inside the text.
std::string percent_decode_bytes(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(std::string_view component) {
  // All bytes are decoded before the UTF-8 check, because one character may be spread over several
  // escapes, as in "%E4%B8%AD".
  std::string bytes = percent_decode_bytes(component, true);
  if (text::is_valid_utf8(bytes)) return bytes;
  return text::lossy_utf8(bytes);
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // A start equal to the size is still allowed: it gives an empty piece, which is skipped. The
  // next start is then past the size and ends the loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(piece), std::string());
      } else {
        out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return out;
}

// Returns a reference, so the absent value is static; other results live only as long as this
// object. An undeclared name looks the same as a field not given.
const std::optional<std::string>& FormFields::get(std::string_view name) const {
  static const std::optional<std::string> kAbsent;
  for (const auto& [field, value] : values_)
    if (field == name) return value;
  return kAbsent;
}

std::optional<bool> FormFields::flag(std::string_view name) const {
  const auto& value = get(name);
  if (!value) return std::nullopt;
  // Comparing with "true" is enough for a field declared boolean, since decode_form has refused
  // anything but the two words.
  return *value == "true";
}

Result<void> FormFields::require(std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names)
    if (!get(name)) return fail("missing field `" + std::string(name) + "`");
  return {};
}

Result<FormFields> decode_form(std::string_view query, std::initializer_list<FormField> fields) {
  FormFields out;
  // One slot per field in the same order, so the position found in `fields` below is also the
  // index into `values_`.
  for (const FormField& field : fields) out.values_.emplace_back(std::string(field.name), std::nullopt);
  for (auto& [name, value] : query_pairs(query)) {
    auto it = std::ranges::find(fields, name, &FormField::name);
    if (it == fields.end()) continue;
    auto& slot = out.values_[static_cast<std::size_t>(it - fields.begin())].second;
    // Tested before the boolean check, so "all=true&all=x" reports the duplicate.
    if (slot) return fail("duplicate field `" + name + "`");
    if (it->boolean && value != "true" && value != "false")
      return fail(name + ": provided string was not `true` or `false`");
    slot = std::move(value);
  }
  return out;
}

Response query_rejection(const Error& error) {
  Response response;
  response.status = 400;
  response.set_header("content-type", "text/plain; charset=utf-8");
  response.body = "Failed to deserialize query string: " + error.message();
  return response;
}

Result<ListQuery> decode_list_query(std::string_view query) {
  auto fields = decode_form(query, {{"all", true}, {"provider"}, {"dir"}, {"workspace"}});
  if (!fields) return fail(fields.error());
  // The last three members have the same type, so a wrong order here would compile and silently
  // swap values.
  return ListQuery{fields->flag("all"), fields->get("provider"), fields->get("dir"), fields->get("workspace")};
}

Result<FindQuery> decode_find_query(std::string_view query) {
  auto fields = decode_form(query, {{"dir"}, {"session"}, {"provider"}});
  if (!fields) return fail(fields.error());
  return FindQuery{fields->get("dir"), fields->get("session"), fields->get("provider")};
}

}  // namespace trovane::web
