// The session page. Only thinking texts, tool inputs and tool results are cut; message
// text is shown whole. A session's own project folder is recorded as the selected
// workspace; a workspace that only the URL names is shown but never recorded.
#include "web/pages/session_page.hpp"

#include <algorithm>

#include "operations/session_ops.hpp"
#include "platform/datetime.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/pages/index_page.hpp"
#include "web/pages/page_query.hpp"
#include "web/transport/app.hpp"

namespace trovane::web {
namespace {

// The limits count characters, not bytes, and the "\n..." that marks a cut comes on top. A
// thinking text of 1,201 characters shows 1,200 and then the mark.
constexpr std::size_t kThinkingLimit = 1200;
constexpr std::size_t kToolInputLimit = 1200;
constexpr std::size_t kToolResultLimit = 1600;

// "%Y-%m-%d %H:%M:%S" in UTC: the date-time text without its fraction and zone.
std::string timestamp_text(const DateTime& t) {
  // For "2024-05-06T07:08:09.123Z" the "T" is at index 10. It becomes a space and the text is cut
  // to 10 + 9 = 19 characters, "2024-05-06 07:08:09". The fraction is dropped, not rounded.
  std::string text = format_datetime(t);
  const std::size_t tee = text.find('T');
  if (tee == std::string::npos) return text;
  text[tee] = ' ';
  // The minimum keeps a shorter text at its own length, since resizing beyond it would append null
  // characters.
  text.resize(std::min(text.size(), tee + 9));
  return text;
}

// Appends the block's HTML to `out`. Each test asks for one kind and gets null for the others, so
// one branch at most runs, and a kind without a branch would add nothing.
void render_block(const ContentBlock& block, std::string& out) {
  if (const auto* text = block.as<ContentBlock::Text>()) {
    out += "<div>";
    // Not passed through push_escaped: this call already returns markup, with line breaks and code
    // spans, and a second escaping would show the tags as text.
    out += render_message_text(text->text);
    out += "</div>";
  } else if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
    out += "<details class=\"thinking-block\"><summary class=\"block-label\">thinking</summary><p>";
    // The text is cut first and escaped second. The other way round, the limit would count
    // entities such as "&lt;" as several characters and could split one.
    push_escaped(truncate_with_ellipsis(thinking->thinking, kThinkingLimit), out);
    out += "</p></details>";
  } else if (const auto* use = block.as<ContentBlock::ToolUse>()) {
    out += "<details class=\"tool-block\"><summary class=\"block-label\">tool: ";
    push_escaped(use->name, out);
    out += "</summary>";
    // Absent input and a JSON null are different: the first leaves a block with its summary alone,
    // the second is printed as "null".
    if (use->input) {
      // Opens both the pre and the code element, so the closing tags added below have to match it.
      // The label is given unescaped, as it is for tool results.
      open_scroll_block("tool: " + use->name, out);
      push_escaped(pretty_json_truncated(*use->input, kToolInputLimit), out);
      out += "</code></pre>";
    }
    out += "</details>";
  } else if (const auto* result = block.as<ContentBlock::ToolResult>()) {
    // A result that does not say whether it failed is labelled like one that succeeded.
    const std::string_view label = result->is_error.value_or(false) ? "tool result: error" : "tool result";
    out += "<details class=\"tool-block\"><summary class=\"block-label\">";
    out += label;
    out += "</summary>";
    open_scroll_block(label, out);
    push_escaped(truncate_with_ellipsis(result->content, kToolResultLimit), out);
    out += "</code></pre></details>";
  } else if (block.as<ContentBlock::Image>()) {
    // Just a marker: neither the image data nor its media type reaches the page.
    out += "<div class=\"tool-block\"><span class=\"block-label\">image</span></div>";
  } else if (const auto* file = block.as<ContentBlock::File>()) {
    out += "<div class=\"tool-block\"><span class=\"block-label\">file</span><code>";
    push_escaped(file->path, out);
    out += "</code></div>";
  }
}

// The title is fixed in Chinese, and the language applies to the layout around it. `ids` holds the
// path values that the request named, where the caller has any to give.
std::string error_page(const Error& error, settings::Language language,
                       const std::vector<std::string_view>& ids = {}) {
  return render_layout("trovane - 错误", error_body(error, ids), language);
}

// Makes empty count as absent, so that "workspace=" in the URL or a blank project folder does not
// become a page workspace.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace

std::string render_session_body(const TrovaneSession& session, const SessionView& view) {
  const bool en = view.language == settings::Language::en;
  // Both texts are literals, so the returned view stays valid after the call.
  auto pick = [en](std::string_view zh, std::string_view english) { return en ? english : zh; };
  const std::string code(settings::language_code(view.language));

  std::string out = "<section class=\"session-header\"><div><p class=\"eyebrow\">";
  push_escaped(view.provider, out);
  out += "</p><h1>";
  push_escaped(session.session.title.value_or("(untitled)"), out);
  out += "</h1><div class=\"meta-line\"><span>id=<code>";
  push_escaped(view.session_id, out);
  out += "</code></span><span>messages=";
  out += std::to_string(session.messages.size());
  out += "</span>";
  if (view.workspace) {
    out += "<span>workspace=<code>";
    push_escaped(*view.workspace, out);
    out += "</code></span>";
  }
  out += "</div></div><div class=\"session-actions\"><a class=\"button\" href=\"";
  // The URL comes in with plain ampersands and is escaped here, for the attribute. Callers must
  // not escape it beforehand.
  push_escaped(view.back_url, out);
  out += "\">";
  push_escaped(pick("返回", "Back"), out);
  // Two layers are needed. Percent-encoding keeps a quote or a slash in an id from changing the
  // path, and the escaping below then fits the finished URL into the attribute. An id `a"b` gives
  // "a%22b" in the URL but "a&quot;b" in the header.
  const std::string ids = encoded_session_path(view.provider, view.session_id) + "?lang=" + code;
  out += "</a><button type=\"button\" data-modal=\"";
  push_escaped("/modal/rename/" + ids, out);
  out += "\">";
  push_escaped(pick("重命名", "Rename"), out);
  out += "</button><button type=\"button\" data-modal=\"";
  push_escaped("/modal/delete/" + ids, out);
  out += "\">";
  push_escaped(pick("删除", "Delete"), out);
  out += "</button></div></section><div class=\"msg-list\">";

  for (const TrovaneMessage& message : session.messages) {
    out += "<article class=\"msg-item\"><header class=\"msg-header\"><span class=\"msg-role\">";
    out += role_name(message.role);
    out += "</span><span>";
    push_escaped(timestamp_text(message.timestamp), out);
    out += "</span></header><div class=\"msg-body\">";
    for (const ContentBlock& block : message.content) render_block(block, out);
    out += "</div></article>";
  }
  out += "</div>";
  return out;
}

std::string session_page_html(const Registry& registry, std::string_view provider, std::string_view session_id,
                              std::string_view raw_query, Recording recording) {
  const PageQuery query = parse_page_query(raw_query);
  // Preferences come before the session because later error pages need their language. It also
  // means that a language or count in the query is stored even when the session turns out not to
  // exist.
  auto prefs = resolve_page_preferences(query, recording);
  // No language is known at this point, so Chinese is used whatever the query asks for.
  if (!prefs) return error_page(prefs.error(), settings::Language::zh);

  auto session = load_session(registry, provider, session_id);
  if (!session) return error_page(session.error(), prefs->language, {provider, session_id});

  const std::optional<std::string> project_dir = non_empty(session->session.project_dir);
  if (project_dir) {
    // Unrecorded, a folder that is gone still gives the page's usual error.
    if (recording == Recording::on) {
      // Saves the folder as the selected workspace. When that fails the session is not shown at
      // all, although it was loaded.
      if (auto selected = settings::select_workspace(*project_dir); !selected)
        return error_page(selected.error(), prefs->language);
    } else if (auto dir = settings::resolve_workspace_dir(*project_dir); !dir) {
      return error_page(dir.error(), prefs->language);
    }
  }

  // The session's own folder wins over the URL's workspace, which is a fallback for sessions
  // without one. The view borrows `provider` and `session_id`, so it must not outlive this call's
  // arguments.
  SessionView view{
      provider, session_id, project_dir ? project_dir : non_empty(query.workspace), {}, prefs->language};
  if (view.workspace) {
    // The visible count equals the page size, so Back opens the list at its first page. No
    // provider, search or sort is carried over.
    view.back_url = index_url(*view.workspace, {}, std::nullopt, std::nullopt, prefs->sessions_per_provider,
                              prefs->sessions_per_provider, prefs->language);
  } else {
    view.back_url = "/?lang=" + std::string(settings::language_code(prefs->language));
  }
  std::string body = render_session_body(*session, view);
  std::string title = "trovane - " + session->session.title.value_or("(untitled)");
  return render_layout(title, std::move(body), prefs->language);
}

Response session_page(const Request& request, const ServerContext& context) {
  // A request that fails the guard still gets its page; the outcome decides just whether the view
  // may save anything.
  const Recording recording = passes_origin_guard(request, context) ? Recording::on : Recording::off;
  // The route has to supply two path values, the provider first. `at` throws if one is missing.
  return html_response(
      session_page_html(context.registry(), request.params.at(0), request.params.at(1), request.query, recording));
}

Response refuse_session_id(const std::string& message, const Request& request, const ServerContext&) {
  // Reads the stored preferences without looking at the query, so a refused request changes no
  // settings. If they cannot be read, the page is in Chinese.
  auto prefs = settings::load_web_preferences();
  Response response = html_response(error_page(Error(message), prefs ? prefs->language : settings::Language::zh,
                                               {request.params.begin(), request.params.end()}));
  // Set afterwards, because the HTML helper is not told about a status.
  response.status = 400;
  return response;
}

}  // namespace trovane::web
