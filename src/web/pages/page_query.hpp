// The query of the two pages ("/" and "/sessions/..."), read leniently, the preferences
// it may store, and the index-page URL that writes such a query back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "settings/config.hpp"

namespace trovane::web {

struct PageQuery {
  std::optional<std::uint64_t> per_page;
  std::optional<std::uint64_t> visible;
  std::vector<std::string> provider;  // "provider" and "provider[]", in order
  std::optional<std::string> workspace;
  std::optional<std::string> q;
  std::optional<std::string> sort;
  std::optional<std::string> lang;  // as given; see page_language
  friend bool operator==(const PageQuery&, const PageQuery&) = default;
};

// Never fails: a later key replaces an earlier one, a number that does not read (or
// overflows) is absent, unknown keys are ignored, bad escapes stay literal.
PageQuery parse_page_query(std::string_view raw_query);

// "zh" / "zh-CN" and "en" / "en-US", exactly; anything else is no language.
std::optional<settings::Language> page_language(const std::optional<std::string>& lang);

// Whether a page view may write the settings file. A request that another site made
// (one the origin guard refuses) is answered as usual but records nothing, so that a
// foreign page cannot rewrite the user's settings through an image or a link.
enum class Recording { on, off };

// The stored preferences, after storing the query's language and per_page when it
// names either (then the file is rewritten even if nothing changes). With recording off
// the query's values are applied to the stored ones, clamped the same way, unsaved.
Result<settings::WebPreferences> resolve_page_preferences(const PageQuery& query,
                                                          Recording recording = Recording::on);

// "/?workspace=..&per_page=..&visible=..&lang=.." then each non-blank provider, then
// q and sort when not blank; values percent-encoded as given, counts unclamped.
std::string index_url(std::string_view workspace, const std::vector<std::string>& providers,
                      const std::optional<std::string>& q, const std::optional<std::string>& sort,
                      std::uint64_t per_page, std::uint64_t visible, settings::Language lang);

}  // namespace trovane::web
