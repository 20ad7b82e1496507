// Page query parsing, its stored preferences and the index URL. The pages' reader is
// deliberately forgiving, unlike the dialogs' strict decoder: a page always renders.
#include "web/pages/page_query.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "web/html/html.hpp"
#include "web/html/query.hpp"

namespace trovane::web {
namespace {

// An optional "+", then one or more digits, within 64 bits.
std::optional<std::uint64_t> read_count(std::string_view value) {
  // One sign at most is dropped, so "++5" still fails at the digit check. A sign arrives here when
  // the URL spells it "%2B".
  if (value.starts_with('+')) value.remove_prefix(1);
  // Tested after the sign is removed, so that a lone "+" is refused as well as an empty value,
  // instead of reading as 0.
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check comes before the multiplication, since unsigned overflow would wrap silently. With
    // n = 1844674407370955161, a next digit of 5 gives the limit 1844674407370955161 and passes,
    // reaching UINT64_MAX. A 6 lowers the limit to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

PageQuery parse_page_query(std::string_view raw_query) {
  PageQuery query;
  for (auto& [key, value] : query_pairs(raw_query)) {
    if (key == "q") {
      query.q = std::move(value);
    } else if (key == "sort") {
      query.sort = std::move(value);
    } else if (key == "lang") {
      query.lang = std::move(value);
    } else if (key == "workspace") {
      query.workspace = std::move(value);
    } else if (key == "per_page") {
      // The result is assigned even when nothing was read, so "per_page=12&per_page=x" ends up
      // absent rather than 12.
      query.per_page = read_count(value);
    } else if (key == "visible") {
      query.visible = read_count(value);
    } else if (key == "provider" || key == "provider[]") {
      // The one key that collects instead of replacing. Blank values are kept here and left out by
      // the later steps.
      query.provider.push_back(std::move(value));
    }
  }
  return query;
}

std::optional<settings::Language> page_language(const std::optional<std::string>& lang) {
  if (!lang) return std::nullopt;
  if (*lang == "zh" || *lang == "zh-CN") return settings::Language::zh;
  if (*lang == "en" || *lang == "en-US") return settings::Language::en;
  return std::nullopt;
}

Result<settings::WebPreferences> resolve_page_preferences(const PageQuery& query, Recording recording) {
  const auto language = page_language(query.lang);
  if (recording == Recording::off) {
    auto stored = settings::load_web_preferences();
    if (!stored) return stored;
    if (language) stored->language = *language;
    // This branch does not go through the update that bounds a stored count, so the range is
    // applied here. per_page=500 then shows 200, as it would if it were saved.
    if (query.per_page) stored->sessions_per_provider = std::clamp<std::uint64_t>(*query.per_page, 1, 200);
    return stored;
  }
  if (language || query.per_page) {
    // A value the query does not name is handed on as absent and keeps what is stored. A failed
    // update ends the call with its error instead of showing preferences that were not saved.
    if (auto updated = settings::update_web_preferences(query.per_page, language, std::nullopt); !updated) {
      return std::unexpected(std::move(updated.error()));
    }
  }
  // Read back after the update, so the caller sees the bounded count and not the one in the query.
  return settings::load_web_preferences();
}

std::string index_url(std::string_view workspace, const std::vector<std::string>& providers,
                      const std::optional<std::string>& q, const std::optional<std::string>& sort,
                      std::uint64_t per_page, std::uint64_t visible, settings::Language lang) {
  std::string url = "/?workspace=";
  url += percent_encode(workspace);
  url += "&per_page=" + std::to_string(per_page);
  url += "&visible=" + std::to_string(visible);
  url += "&lang=";
  url += settings::language_code(lang);
  for (const auto& provider : providers) {
    // Trimming only decides whether the provider is blank. The text itself is encoded with its
    // spaces, so " codex" becomes "%20codex".
    if (!text::trim(provider).empty()) url += "&provider=" + percent_encode(provider);
  }
  if (q && !text::trim(*q).empty()) url += "&q=" + percent_encode(*q);
  if (sort && !text::trim(*sort).empty()) url += "&sort=" + percent_encode(*sort);
  return url;
}

}  // namespace trovane::web
