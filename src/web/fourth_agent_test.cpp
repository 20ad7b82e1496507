// A fourth agent needs nothing of the web layer but its registration: over a registry
// that holds a made-up agent beside one other, the pages, the dialogs and the API list
// it, show its session and switch it, all from what its provider says of itself.
#include <gtest/gtest.h>

#include "model/content_block.hpp"
#include "operations/testing/fake_provider.hpp"
#include "web/dialogs/dialog_test_home.hpp"
#include "web/transport/app.hpp"

namespace trovane::web {
namespace {

using trovane::testing::FakeProvider;
using trovane::testing::FakeRegistry;

// Drives the whole application through its router with two fake agents, claude and zed, and looks
// for pieces of text in the answers. The fixture gives zed one stored session and claude the id it
// will hand out on import, then builds the application over that registry. Each test sends GET
// targets through the fixture's helper; the last also looks into the claude fake to see what the
// switch delivered.
bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Member order matters: app_ is built over a context that points to registry_, so it is declared
// last and destroyed first. claude_ and zed_ point to providers added to fakes_ and own nothing.
class FourthAgent : public ::testing::Test {
 protected:
  FourthAgent() {
    claude_ = &fakes_.add("claude", "Claude Code");
    zed_ = &fakes_.add("zed", "Zed Agent");
    SessionSummary summary;
    summary.id = "z-1";
    summary.title = "Zed's session";
    summary.project_dir = home_.path().string();
    // The same text is the key under which the full session is stored below; the two must match
    // for the listed session to be loaded.
    summary.source_path = "zed-store/z-1";
    summary.last_active_at = 1'700'000'000'000;
    zed_->summaries = {summary};
    TrovaneSession session;
    session.session.id = "z-1";
    session.session.title = "Zed's session";
    TrovaneMessage message;
    message.role = Role::User;
    message.content.push_back(ContentBlock{ContentBlock::Text{"hello from zed"}});
    session.messages.push_back(message);
    zed_->sessions["zed-store/z-1"] = session;
    claude_->new_session_id = "c-new";
    // Taken after both agents are set up and before its address goes into the context.
    registry_ = fakes_.registry();
    ServerContext context;
    context.port = 4546;
    context.agents = &registry_;
    app_.emplace(app_router(context));
  }

  Response get(const std::string& target) {
    Request r;
    r.method = "GET";
    // Without a question mark find gives npos and substr keeps the whole target.
    // "/modal/switch?lang=en" splits into the path "/modal/switch" and the query "lang=en".
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    return app_->handle(std::move(r));
  }

  testing::TestHome home_;
  FakeRegistry fakes_;
  FakeProvider* claude_ = nullptr;
  FakeProvider* zed_ = nullptr;
  Registry registry_;
  std::optional<Application> app_;
};

TEST_F(FourthAgent, ListedOnTheIndexAndThroughTheApi) {
  const Response index = get("/?lang=en&workspace=" + home_.path().string());
  ASSERT_EQ(index.status, 200u) << index.body;
  // The checkbox carries the short label Zed, while the next check expects the full name Zed
  // Agent.
  EXPECT_TRUE(has(index.body, R"(<input type="checkbox" name="provider" value="zed" checked><span>Zed</span>)"));
  EXPECT_TRUE(has(index.body, "<span>Zed Agent</span><span>1/1</span>")) << index.body;
  EXPECT_TRUE(has(index.body, "/sessions/zed/z-1")) << index.body;

  const Response listed = get("/api/v1/sessions?provider=zed&all=true");
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_TRUE(has(listed.body, R"("provider_id":"zed")")) << listed.body;
  EXPECT_TRUE(has(listed.body, R"("session_id":"z-1")")) << listed.body;
}

TEST_F(FourthAgent, ItsSessionIsShown) {
  const Response page = get("/sessions/zed/z-1?lang=en");
  ASSERT_EQ(page.status, 200u) << page.body;
  EXPECT_TRUE(has(page.body, "hello from zed"));
  // The same session through the API, which has to carry the message text as the page does.
  const Response api = get("/api/v1/sessions/zed/z-1");
  ASSERT_EQ(api.status, 200u) << api.body;
  EXPECT_TRUE(has(api.body, "hello from zed"));
}

TEST_F(FourthAgent, SwitchedFromAndOfferedInTheForm) {
  const Response form = get("/modal/switch?lang=en&from=zed");
  ASSERT_EQ(form.status, 200u);
  EXPECT_TRUE(has(form.body, R"(<option value="zed" selected>Zed</option>)")) << form.body;
  // The query names no target, yet claude, the one other agent, must come preselected.
  EXPECT_TRUE(has(form.body, R"(<option value="claude" selected>Claude</option>)")) << form.body;

  const Response done = get("/modal/switch/exec?lang=en&from=zed&to=claude&session_id=z-1");
  ASSERT_EQ(done.status, 200u) << done.body;
  // c-new is the id the fixture gave the claude fake, so the resume command must name the new
  // session and not z-1.
  EXPECT_TRUE(has(done.body, "claude --resume c-new")) << done.body;
  // An assertion that stops the test, because the next lines read imported[0].
  ASSERT_EQ(claude_->imported.size(), 1u);
  EXPECT_EQ(claude_->imported[0].messages.at(0).content.size(), 1u);
  EXPECT_EQ(claude_->imported[0].meta.source_provider, "zed");
}

}  // namespace
}  // namespace trovane::web
