// Tests of the page layout: the document's shape, both languages, the escaped title
// and the body inserted as markup.
#include "web/html/layout.hpp"

#include <gtest/gtest.h>

#include "web/html/assets_embed.hpp"

namespace trovane::web {
namespace {

using settings::Language;

// Renders whole pages and searches them for exact fragments, so attribute order and the lack of
// white space between elements are part of what is checked. The Chinese page is examined from
// start to end, and the English one mainly where its texts and links differ. The last two tests
// cover what is escaped and what is not, and the answer built around a document. No state is
// shared between them.
TEST(Layout, DocumentShapeInChinese) {
  const std::string page = render_layout("trovane", "<p id=\"b\">body</p>", Language::zh);
  EXPECT_TRUE(page.starts_with(
      R"(<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>trovane</title><link rel="stylesheet" href="/assets/style.css"></head><body><div class="atomic-shell"><nav class="topbar"><a class="brand" href="/?lang=zh"><span class="brand-mark" aria-hidden="true">t</span><span>trovane</span></a>)"));
  EXPECT_TRUE(page.ends_with("</script></body></html>"));
  // main sits inside the shell; the dialog container, the loading layer and the script follow it.
  const auto main_at = page.find("<main><p id=\"b\">body</p></main></div><div id=\"modal-container\"></div>");
  // The test stops here if main is missing, since the order check below needs a real position.
  ASSERT_NE(main_at, std::string::npos);
  const auto layer_at = page.find(
      R"(<div class="loading-layer" aria-live="polite" aria-label="正在加载"><div class="loading-card"><span class="loading-spinner" aria-hidden="true"></span><span>正在加载</span></div></div><script>)");
  EXPECT_GT(layer_at, main_at);
  // The script must appear byte for byte; an escaped "&" or "<" in it would fail this search.
  EXPECT_NE(page.find(std::string("<script>") + std::string(PAGE_SCRIPT) + "</script>"), std::string::npos);
  EXPECT_NE(page.find(R"(data-modal="/modal/settings?lang=zh" aria-label="设置" title="设置")"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<option value="zh" selected>中文</option><option value="en">English</option>)"),
            std::string::npos);
  EXPECT_NE(
      page.find(R"~(<span>语种</span><select name="lang" aria-label="语种" onchange="setLanguage(this.value)">)~"),
      std::string::npos);
  // The address is searched for as it stands although the layout escapes it, so this holds only
  // while it contains none of the four markup bytes. An "&" in it would appear as "&amp;".
  EXPECT_NE(
      page.find(std::string(R"(<a class="github-link" href=")") + std::string(REPOSITORY_URL) +
                R"(" target="_blank" rel="noopener noreferrer" aria-label="GitHub repository" title="GitHub">)"),
      std::string::npos);
  // The version is a literal here, so it has to be changed together with VERSION_TEXT.
  EXPECT_NE(page.find(R"(<span class="version">v0.1.4</span>)"), std::string::npos);
  // Attributes are double-quoted: no apostrophe at all outside the script.
  EXPECT_EQ(page.substr(0, page.find("<script>")).find('\''), std::string::npos);
}

TEST(Layout, EnglishTextsAndLinks) {
  // An empty body is accepted and leaves the main element empty.
  const std::string page = render_layout("t", "", Language::en);
  EXPECT_TRUE(page.starts_with(R"(<!DOCTYPE html><html lang="en">)"));
  for (const char* piece : {R"(href="/?lang=en")", R"(data-modal="/modal/settings?lang=en")",
                            R"(aria-label="Settings" title="Settings")", "<span>Language</span>",
                            R"(aria-label="Loading")", "<span>Loading</span>",
                            R"(<option value="zh">中文</option><option value="en" selected>English</option>)"}) {
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  }
  // Only the loading text can serve for this check: the language menu names Chinese in Chinese on
  // the English page too.
  EXPECT_EQ(page.find("正在加载"), std::string::npos);
}

TEST(Layout, TitleEscapedBodyInsertedAsMarkup) {
  const std::string page = render_layout(R"(a<b>&"c')", "<b>bold</b>", Language::zh);
  EXPECT_NE(page.find("<title>a&lt;b&gt;&amp;&quot;c'</title>"), std::string::npos);
  EXPECT_NE(page.find("<main><b>bold</b></main>"), std::string::npos);
}

TEST(Layout, HtmlAnswerIsAlways200WithTheHtmlType) {
  const Response r = html_response("<p>x</p>");
  // html_response does not set a status itself, so this also pins the default of Response.
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body, "<p>x</p>");
}

}  // namespace
}  // namespace trovane::web
