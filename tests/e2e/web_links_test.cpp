// Every link and button that the pages and dialogs write for a session, followed over the
// real server as a browser would, for ids holding the characters that mean something in
// a URL: the session named is the one renamed or removed, and every other stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string html_escaped(const std::string& text) {
  return replace_all(replace_all(replace_all(replace_all(text, "&", "&amp;"), "\"", "&quot;"), "<", "&lt;"), ">",
                     "&gt;");
}

std::string attribute_text(const std::string& value) {
  return replace_all(replace_all(replace_all(replace_all(value, "&quot;", "\""), "&lt;", "<"), "&gt;", ">"),
                     "&amp;", "&");
}

// The request target a browser sends for a URL written in a page: the fragment stays
// behind and a blank travels as %20.
std::string as_sent(const std::string& url) {
  return replace_all(url.substr(0, url.find('#')), " ", "%20");
}

// The value of the first `name="…"` at or after `from` in `html`, unescaped.
std::string attribute_after(const std::string& html, std::size_t from, const std::string& name) {
  const std::string start = " " + name + "=\"";
  const std::size_t at = html.find(start, from);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + start.size();
  return attribute_text(html.substr(begin, html.find('"', begin) - begin));
}

// The attribute `name` of the element whose text is exactly `label`, searched from `from`.
std::string control(const std::string& html, std::size_t from, const std::string& name, const std::string& label) {
  const std::size_t text = html.find(">" + label + "</", from);
  if (text == std::string::npos) return {};
  const std::size_t open = html.rfind('<', text);
  return attribute_after(html, open, name);
}

class WebLinks : public ::testing::Test {
 protected:
  TempHome home;
  std::string project = (home.path() / "proj").string();

  // Claude Code sessions by id: their titles as the API lists them.
  std::map<std::string, std::string> titles(const ServerProcess& server) {
    const HttpResponse answer = server.request("GET", "/api/v1/sessions?all=true&provider=claude");
    std::map<std::string, std::string> out;
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (!json.is_object() || !json.contains("data")) return out;
    for (const auto& group : json["data"])
      for (const auto& row : group["sessions"]) out[row["session_id"]] = row["title"];
    return out;
  }
};

TEST_F(WebLinks, EveryLinkAndButtonReachesTheSessionItNames) {
  fs::create_directories(project);
  // "cafe" is what the first ids turn into when a URL writes them raw; "cafeA" what
  // "cafe%41" decodes to.
  const std::vector<std::string> ids = {"cafe?x=1",  "cafe#top",   "cafe%41",      "cafe&lang=zh",
                                        "cafe+plus", "cafe blank", "cafe?#%&+ all"};
  std::map<std::string, std::string> expected;
  for (const std::string& id : std::vector<std::string>{"cafe", "cafeA"}) {
    write_claude_session(home, id, project, "decoy " + id, {{"user", json_string("hello")}});
    expected[id] = "decoy " + id;
  }
  for (const std::string& id : ids) {
    write_claude_session(home, id, project, "title " + id, {{"user", json_string("hello")}});
    expected[id] = "title " + id;
  }
  ServerProcess server(home);
  ASSERT_EQ(titles(server), expected);
  const std::string index = "/?workspace=" + url_encoded(project) + "&lang=en";

  for (std::size_t n = 0; n < ids.size(); ++n) {
    const std::string& id = ids[n];
    SCOPED_TRACE(id);
    const std::string page = server.request("GET", index).body;
    const std::size_t row = page.find("<span class=\"session-id\">" + html_escaped(id) + "</span>");
    ASSERT_NE(row, std::string::npos) << page;
    const std::string view = control(page, row, "href", "View");
    const std::string switch_form = control(page, row, "data-modal", "Switch");
    const std::string row_delete = control(page, row, "data-modal", "Delete");

    const std::string form = server.request("GET", as_sent(switch_form)).body;
    EXPECT_EQ(attribute_after(form, form.find("id=\"session_id\""), "value"), id) << form;

    const HttpResponse shown = server.request("GET", as_sent(view));
    ASSERT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("id=<code>" + html_escaped(id) + "</code>"), std::string::npos) << view;
    const std::size_t actions = shown.body.find("class=\"session-actions\"");
    const std::string rename = control(shown.body, actions, "data-modal", "Rename");
    const std::string page_delete = control(shown.body, actions, "data-modal", "Delete");

    // The rename form is submitted as the page script does: action, "?", the fields.
    const std::string rename_form = server.request("GET", as_sent(rename)).body;
    const std::string action = attribute_after(rename_form, rename_form.find("<form"), "action");
    const std::string title = "renamed " + id;
    const HttpResponse renamed = server.request("GET", as_sent(action) + "?lang=en&title=" + url_encoded(title));
    EXPECT_NE(renamed.body.find("<h3>Renamed</h3>"), std::string::npos) << action << "\n" << renamed.body;
    expected[id] = title;
    EXPECT_EQ(titles(server), expected) << "renaming through " << action;

    // Deleting from the index and from the session page confirms the same thing; the
    // ids take turns at which confirmation is followed.
    const std::string from_row = server.request("GET", as_sent(row_delete)).body;
    const std::string from_page = server.request("GET", as_sent(page_delete)).body;
    EXPECT_NE(from_row.find("<code>" + html_escaped(id) + "</code>"), std::string::npos) << from_row;
    const std::string confirm = control(n % 2 ? from_page : from_row, 0, "data-modal", "Delete");
    EXPECT_EQ(control(from_row, 0, "data-modal", "Delete"), control(from_page, 0, "data-modal", "Delete"));
    const HttpResponse deleted = server.request("GET", as_sent(confirm));
    EXPECT_NE(deleted.body.find("Session deleted."), std::string::npos) << confirm << "\n" << deleted.body;
    expected.erase(id);
    EXPECT_EQ(titles(server), expected) << "deleting through " << confirm;
  }
  EXPECT_EQ(titles(server).size(), 2u) << "the decoys are left";
}

}  // namespace
}  // namespace trovane::e2e
