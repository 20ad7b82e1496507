// The page layout: one document per answer, with no white space between its pieces,
// so that what the tests and the browser see is exactly what is written here.
#include "web/html/layout.hpp"

#include "web/html/assets_embed.hpp"
#include "web/html/html.hpp"

namespace trovane::web {
namespace {

// Builds a page in one pass by appending fixed markup and values to a single string, from the
// doctype to the closing html tag. render_layout first picks the texts and the URL code for the
// language, then writes the top bar with its two inline icons, the caller's body, the loading
// layer and the script. Texts, title and links go through push_escaped, while body, icon paths and
// script are copied raw, so the caller must have escaped dynamic values in the body. html_response
// is a separate last step that turns a finished document into an answer.
constexpr std::string_view kIconAttributes =
    R"( viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" focusable="false")";

// The last subpath is a circle of radius 2.4 around (8, 8). It lies inside the toothed outline and
// becomes a hole through the even-odd fill rule set in icon().
constexpr std::string_view kGearPath =
    "M13.37 6.80L15.24 7.05L15.24 8.95L13.37 9.20L12.64 10.95L13.79 12.45L12.45 13.79"
    "L10.95 12.64L9.20 13.37L8.95 15.24L7.05 15.24L6.80 13.37L5.05 12.64L3.55 13.79"
    "L2.21 12.45L3.36 10.95L2.63 9.20L0.76 8.95L0.76 7.05L2.63 6.80L3.36 5.05L2.21 3.55"
    "L3.55 2.21L5.05 3.36L6.80 2.63L7.05 0.76L8.95 0.76L9.20 2.63L10.95 3.36L12.45 2.21"
    "L13.79 3.55L12.64 5.05Z M8 5.6a2.4 2.4 0 1 0 0 4.8a2.4 2.4 0 1 0 0-4.8Z";

// A branch: two commits on a line and a third joined to it, the sign of a repository.
constexpr std::string_view kRepositoryPath =
    "M4 1a2 2 0 1 1 0 4a2 2 0 1 1 0-4Zm0 1a1 1 0 1 0 0 2a1 1 0 1 0 0-2Z"
    "M4 11a2 2 0 1 1 0 4a2 2 0 1 1 0-4Zm0 1a1 1 0 1 0 0 2a1 1 0 1 0 0-2Z"
    "M12 2a2 2 0 1 1 0 4a2 2 0 1 1 0-4Zm0 1a1 1 0 1 0 0 2a1 1 0 1 0 0-2Z"
    "M3.5 5h1v6h-1Z"
    "M11.5 6h1v1.5c0 2-1.6 3.5-3.5 3.5H4.5v-1H9c1.4 0 2.5-1.1 2.5-2.5Z";

// The path is written unescaped, so pass constants only. The icon is hidden from screen readers,
// which is why the button or link around it needs its own aria-label.
void icon(std::string& out, std::string_view path) {
  out += "<svg";
  out += kIconAttributes;
  out += R"(><path fill="currentColor" fill-rule="evenodd" d=")";
  out += path;
  out += R"("/></svg>)";
}

struct Texts {
  std::string_view html_lang, settings, language, loading;
};

// Every language but English gets the Chinese texts. The views point at string literals, so they
// stay valid after the return.
Texts texts_for(settings::Language lang) {
  if (lang == settings::Language::en) return {"en", "Settings", "Language", "Loading"};
  return {"zh-CN", "设置", "语种", "正在加载"};
}

}  // namespace

std::string render_layout(std::string_view title, std::string body, settings::Language lang) {
  const Texts t = texts_for(lang);
  const std::string_view code = settings::language_code(lang);
  std::string out;
  // An estimate that spares regrowth: the two large parts plus room for the fixed markup. A longer
  // result still works.
  out.reserve(body.size() + PAGE_SCRIPT.size() + 4096);

  out += "<!DOCTYPE html><html lang=\"";
  push_escaped(t.html_lang, out);
  out +=
      R"("><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>)";
  push_escaped(title, out);
  out += R"(</title><link rel="stylesheet" href="/assets/style.css"></head>)";
  out += R"(<body><div class="atomic-shell"><nav class="topbar"><a class="brand" href="/?lang=)";
  push_escaped(code, out);
  out += R"("><span class="brand-mark" aria-hidden="true">t</span><span>trovane</span></a>)";
  out += R"(<div class="top-actions"><button class="github-link" type="button" data-modal="/modal/settings?lang=)";
  push_escaped(code, out);
  out += R"(" aria-label=")";
  push_escaped(t.settings, out);
  out += R"(" title=")";
  push_escaped(t.settings, out);
  out += R"(">)";
  icon(out, kGearPath);
  out += R"(</button><a class="github-link" href=")";
  push_escaped(REPOSITORY_URL, out);
  out += R"(" target="_blank" rel="noopener noreferrer" aria-label="GitHub repository" title="GitHub">)";
  icon(out, kRepositoryPath);
  out += R"(</a><label class="lang-switch"><span>)";
  push_escaped(t.language, out);
  out += R"(</span><select name="lang" aria-label=")";
  push_escaped(t.language, out);
  // The "~" delimiter is needed because the text holds a parenthesis followed by a quote, which
  // would end a plain raw string.
  out += R"~(" onchange="setLanguage(this.value)"><option value="zh")~";
  if (lang == settings::Language::zh) out += " selected";
  out += R"(>中文</option><option value="en")";
  if (lang == settings::Language::en) out += " selected";
  out += R"(>English</option></select></label><span class="version">v)";
  push_escaped(VERSION_TEXT, out);
  out += R"(</span></div></nav><main>)";
  out += body;
  out +=
      R"(</main></div><div id="modal-container"></div><div class="loading-layer" aria-live="polite" aria-label=")";
  push_escaped(t.loading, out);
  out += R"("><div class="loading-card"><span class="loading-spinner" aria-hidden="true"></span><span>)";
  push_escaped(t.loading, out);
  out += R"(</span></div></div><script>)";
  // Browsers do not decode entities inside a script element, so escaping would break the code. The
  // script comes last, when the elements above it are already parsed.
  out += PAGE_SCRIPT;
  out += "</script></body></html>";
  return out;
}

Response html_response(std::string document) {
  Response response;
  response.set_header("content-type", "text/html; charset=utf-8");
  response.body = std::move(document);
  return response;
}

}  // namespace trovane::web
