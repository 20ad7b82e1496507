// Tests of the embedded assets and the HTML route table: the compiled-in bytes are the
// files of assets/ exactly, served with their content types whatever the query.
#include "web/html/assets_embed.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "web/web_routes.hpp"

namespace trovane::web {
namespace {

// Compares the compiled-in assets with the files on disk, calls the two asset handlers directly,
// and checks the route table entry by entry. This helper reads a file in binary mode, so line
// endings are compared as they are stored. The fixtures folder set at build time is the starting
// point for finding the assets folder.
std::string asset_file(const char* name) {
  const auto path = std::filesystem::path(TROVANE_FIXTURES_DIR) / ".." / ".." / "assets" / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Assets, EmbeddedBytesAreTheFilesOfTheAssetsFolder) {
  EXPECT_EQ(STYLE_CSS, asset_file("style.css"));
  EXPECT_EQ(FAVICON_SVG, asset_file("favicon.svg"));
  EXPECT_EQ(PAGE_SCRIPT, asset_file("page.js"));
  // A file that cannot be opened reads as empty text, so equality alone would also hold for an
  // empty stylesheet.
  EXPECT_FALSE(STYLE_CSS.empty());
  // The script is inlined into a script element, so it must never close one.
  EXPECT_EQ(PAGE_SCRIPT.find("</script"), std::string_view::npos);
  EXPECT_TRUE(FAVICON_SVG.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(REPOSITORY_URL.starts_with("https://"));
  // Pinned to the exact text, so a new version number has to be entered here as well.
  EXPECT_EQ(VERSION_TEXT, "0.1.4");
}

TEST(Assets, ServedWithTheirContentTypesWhateverTheQuery) {
  ServerContext context;
  // The last query has a malformed percent escape; the handlers never look at the query, so it
  // must not turn into an error.
  for (const char* query : {"", "v=2", "%zz&&x"}) {
    Request request;
    request.method = "GET";
    request.query = query;
    const Response css = serve_style_css(request, context);
    EXPECT_EQ(css.status, 200u);
    EXPECT_EQ(css.header("content-type"), "text/css; charset=utf-8");
    EXPECT_EQ(css.body, STYLE_CSS);
    const Response icon = serve_favicon(request, context);
    EXPECT_EQ(icon.status, 200u);
    EXPECT_EQ(icon.header("content-type"), "image/svg+xml");
    EXPECT_EQ(icon.body, FAVICON_SVG);
    // The icon is sent without a caching header.
    EXPECT_FALSE(icon.header("cache-control").has_value());
  }
}

TEST(WebRoutes, ThirteenGetRoutesInTheirOrder) {
  const char* expected[] = {
      "/",
      "/sessions/{provider}/{session_id}",
      "/modal/switch",
      "/modal/switch/exec",
      "/modal/delete/{provider}/{session_id}",
      "/modal/delete/exec/{provider}/{session_id}",
      "/modal/rename/{provider}/{session_id}",
      "/modal/rename/exec/{provider}/{session_id}",
      "/modal/workspaces",
      "/modal/settings",
      "/modal/settings/exec",
      "/assets/style.css",
      "/favicon.ico",
  };
  // Compared index by index, so a route that is added, dropped or moved needs the same change in
  // the list above.
  const auto routes = web_routes();
  // Stops the test on a different count, which keeps expected[i] within its array.
  ASSERT_EQ(routes.size(), std::size(expected));
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].method, "GET");
    EXPECT_EQ(routes[i].pattern, expected[i]);
    EXPECT_TRUE(static_cast<bool>(routes[i].handler));
  }
}

}  // namespace
}  // namespace trovane::web
