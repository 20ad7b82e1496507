// The switch form and the switch itself. The new session is written for the source
// session's own project folder when it still exists, so that the resume command works
// there; otherwise for the folder the server was started in.
#include "web/dialogs/switch_modal.hpp"

#include <filesystem>
#include <system_error>

#include "operations/session_ops.hpp"
#include "operations/summaries.hpp"
#include "platform/text.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"
#include "web/transport/ids.hpp"

namespace trovane::web {
namespace {

// One agent of a select list, selected when it is `chosen`.
void agent_option(const Provider& provider, std::string_view chosen, std::string& out) {
  out += "<option value=\"";
  push_escaped(provider.id(), out);
  out += '"';
  if (provider.id() == chosen) out += " selected";
  out += '>';
  push_escaped(provider.short_label(), out);
  out += "</option>";
}

// The project folder of the session the switch names, when it names one, the source
// lists it with a project directory, and that directory is an existing folder. Any
// failure here leaves the choice to the switch itself, which then reports it.
std::optional<std::string> source_project_folder(const Registry& registry, const SwitchBody& body) {
  if (!body.session_id) return std::nullopt;
  const Provider* source = registry.provider_by_id(body.from);
  if (!source) return std::nullopt;
  auto summaries = source->list_sessions();
  if (!summaries) return std::nullopt;
  const SessionSummary* summary = find_summary_by_id(*summaries, *body.session_id);
  if (!summary || !summary->project_dir || summary->project_dir->empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(*summary->project_dir, ec)) return std::nullopt;
  return summary->project_dir;
}

// The ids a switch request names, which its error messages may echo.
std::vector<std::string_view> named_ids(const SwitchQuery& query) {
  std::vector<std::string_view> ids = {query.from, query.to};
  if (query.session_id) ids.push_back(*query.session_id);
  return ids;
}

// One row of the result grid: its label, and the agent and session it names.
void result_row(std::string_view label, std::string_view agent, std::string_view session_id, std::string& out) {
  out += "<span>";
  push_escaped(label, out);
  out += "</span><code>";
  push_escaped(agent, out);
  out += " / ";
  push_escaped(session_id, out);
  out += "</code>";
}

// The start of a labelled block of the result; the caller writes its body and closes it.
void verify_block(std::string_view label, std::string& out) {
  out += "<div class=\"verify-block\"><span class=\"block-label\">";
  push_escaped(label, out);
  out += "</span>";
}

std::string switch_result_dialog(const SwitchResult& result, DialogLanguage lang) {
  std::string out =
      dialog_start(lang.pick("切换完成", "Switch Complete"), lang, "switch-result-modal", "afterDeleteRefresh");
  out += "<div class=\"success-callout\"><strong>";
  push_escaped(lang.pick("切换成功", "Switch succeeded"), out);
  out += "</strong><p>";
  push_escaped(lang.pick("目标终端智能体已经写入新的会话。",
                         "A new session has been written to the target terminal agent."),
               out);
  out += "</p></div><div class=\"result-grid\">";
  result_row(lang.pick("来源", "Source"), result.from_name, result.source_session_id, out);
  result_row(lang.pick("目标", "Target"), result.to_name, result.target_session_id, out);
  out += "</div>";
  if (result.resume_command) {
    verify_block(lang.pick("恢复命令", "Resume Command"), out);
    open_scroll_block(lang.pick("恢复命令", "Resume Command"), out);
    push_escaped(*result.resume_command, out);
    out += "</code></pre></div>";
  }
  verify_block(lang.pick("怎么验证", "How to Verify"), out);
  out += "<p>";
  push_escaped(lang.pick("刷新列表后应能看到目标会话；也可以复制恢复命令在终端中打开。",
                         "After refreshing the list, the target session should appear; you can "
                         "also copy the resume command and open it in your terminal."),
               out);
  out += "</p></div><footer><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("稍后刷新", "Later"), out);
  out += "</button>";
  refresh_list_button(lang, out);
  out += "</footer></article></dialog>";
  return out;
}

}  // namespace

std::string render_switch_form(const SwitchFormQuery& query, const Registry& registry) {
  const DialogLanguage lang = dialog_language(query.lang);
  const auto& providers = registry.providers();
  // The form opens on a switch from the first agent to the second: the target list leads
  // with the second agent and preselects the first one there that is not the source.
  std::vector<const Provider*> targets;
  for (const auto& provider : providers) targets.push_back(provider.get());
  if (targets.size() > 1) std::swap(targets[0], targets[1]);
  const std::string source =
      query.from.value_or(providers.empty() ? std::string() : std::string(providers.front()->id()));
  std::string target;
  for (const Provider* provider : targets) {
    if (provider->id() == source) continue;
    target = provider->id();
    break;
  }

  std::string out = dialog_start(lang.pick("切换会话", "Switch Session"), lang);
  out +=
      "<form method=\"get\" action=\"/modal/switch/exec\" data-modal-form>"
      "<input type=\"hidden\" name=\"lang\" value=\"";
  push_escaped(lang.code(), out);
  out += "\"><div class=\"field\"><label for=\"from\">";
  push_escaped(lang.pick("来源", "From"), out);
  out += "</label><select id=\"from\" name=\"from\" required>";
  for (const auto& provider : providers) agent_option(*provider, source, out);
  out += "</select></div><div class=\"field\"><label for=\"to\">";
  push_escaped(lang.pick("目标", "To"), out);
  out += "</label><select id=\"to\" name=\"to\" required>";
  for (const Provider* provider : targets) agent_option(*provider, target, out);
  out +=
      "</select></div>"
      "<div class=\"field\"><label for=\"session_id\">Session ID</label>"
      "<input id=\"session_id\" type=\"text\" name=\"session_id\" value=\"";
  if (query.session_id) push_escaped(*query.session_id, out);
  out += "\" placeholder=\"";
  push_escaped(
      lang.pick("留空时使用当前目录最近会话", "Leave empty to use the latest session in current directory"), out);
  out += "\"></div><footer><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("取消", "Cancel"), out);
  out += "</button><button class=\"invert\" type=\"submit\">";
  push_escaped(lang.pick("执行", "Run"), out);
  out += "</button></footer></form></article></dialog>";
  return out;
}

std::string run_switch(const Registry& registry, const SwitchQuery& query) {
  const DialogLanguage lang = dialog_language(query.lang);
  if (query.from == query.to) {
    return error_modal(Error(std::string(lang.pick("来源和目标不能相同", "Source and target cannot be the same"))),
                       lang);
  }
  SwitchBody body{query.from, query.to, std::nullopt, std::nullopt};
  if (query.session_id && !text::trim(*query.session_id).empty()) body.session_id = query.session_id;
  body.to_dir = source_project_folder(registry, body);
  auto result = switch_session(registry, body);
  if (!result) return error_modal(result.error(), lang, named_ids(query));
  return switch_result_dialog(*result, lang);
}

Response switch_modal(const Request& request, const ServerContext& context) {
  auto fields = decode_form(request.query, {{"lang"}, {"from"}, {"session_id"}});
  if (!fields) return query_rejection(fields.error());
  return html_response(render_switch_form(
      SwitchFormQuery{fields->get("lang"), fields->get("from"), fields->get("session_id")}, context.registry()));
}

Response switch_exec_modal(const Request& request, const ServerContext& context) {
  auto fields = decode_form(request.query, {{"from"}, {"to"}, {"session_id"}, {"lang"}});
  if (!fields) return query_rejection(fields.error());
  if (auto missing = fields->require({"from", "to"}); !missing) {
    return query_rejection(missing.error());
  }
  SwitchQuery query{*fields->get("from"), *fields->get("to"), fields->get("session_id"), fields->get("lang")};
  // A blank session id means the latest session; any other is checked like an id in a path.
  std::optional<std::string> refused = id_refusal(IdKind::provider, query.from);
  if (!refused) refused = id_refusal(IdKind::provider, query.to);
  if (!refused && query.session_id && !text::trim(*query.session_id).empty())
    refused = id_refusal(IdKind::session, *query.session_id);
  if (refused) return refused_dialog(*refused, dialog_language(query.lang), named_ids(query));
  return html_response(run_switch(context.registry(), query));
}

}  // namespace trovane::web
