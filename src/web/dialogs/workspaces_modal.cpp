// The workspace history dialog. Each item calls the page script with the stored path;
// the path is escaped for the script string first and the whole call for HTML after.
#include "web/dialogs/workspaces_modal.hpp"

#include "settings/config.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"

namespace trovane::web {

// Turns the remembered workspaces into one dialog string. The request handler decodes the lang
// field and passes it to the renderer, which reads the list on each call and answers with the
// error dialog, an empty-state paragraph or one button per workspace. Labels and paths pass
// through push_escaped; a path bound for the click handler passes through the script-string helper
// first. The buttons keep the order in which the settings list arrives, as nothing is sorted here.
std::string single_quoted_script_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass over the bytes, so a backslash added for an apostrophe is not itself doubled. The
    // four cases are ASCII, so multi-byte UTF-8 characters are copied whole.
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_workspace_history(const std::optional<std::string>& lang_field) {
  const DialogLanguage lang = dialog_language(lang_field);
  auto workspaces = settings::list_workspaces();
  // Returns before any markup is written, so the error dialog replaces this one instead of ending
  // up inside it.
  if (!workspaces) return error_modal(workspaces.error(), lang);

  std::string out = "<dialog class=\"workspace-history-modal\"><article><header><div><h3>";
  push_escaped(lang.pick("历史工作空间", "Workspace History"), out);
  out += "</h3><p class=\"modal-subtitle\">";
  push_escaped(lang.pick("选择后会立即切换并记录到配置。",
                         "Selecting one switches immediately and records it in the config."),
               out);
  out += "</p></div><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("关闭", "Close"), out);
  out += "</button></header>";
  if (workspaces->empty()) {
    out += "<p>";
    push_escaped(lang.pick("还没有记录工作空间。", "No workspaces have been recorded yet."), out);
    out += "</p>";
  } else {
    out += "<div class=\"workspace-history-list\">";
    for (const settings::WorkspaceEntry& entry : *workspaces) {
      out += "<button class=\"workspace-history-item\" type=\"button\" onclick=\"";
      // The browser undoes the HTML escaping when it reads the attribute, and the script parser
      // then undoes the backslashes, so the escapes go on in the reverse order. A path /it's "q"
      // becomes goWorkspace('/it\'s &quot;q&quot;').
      push_escaped("goWorkspace('" + single_quoted_script_text(entry.path) + "')", out);
      out += "\"><span class=\"workspace-history-name\">";
      push_escaped(last_path_segment(entry.path), out);
      out += "</span><code>";
      push_escaped(entry.path, out);
      out += "</code><span class=\"workspace-history-time\">";
      push_escaped(format_epoch_minutes(entry.last_viewed_at), out);
      out += "</span></button>";
    }
    out += "</div>";
  }
  out += "<footer><button class=\"invert\" type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("完成", "Done"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

Response workspaces_modal(const Request& request, const ServerContext&) {
  auto fields = decode_form(request.query, {{"lang"}});
  // A query that cannot be decoded is rejected before the settings are read.
  if (!fields) return query_rejection(fields.error());
  return html_response(render_workspace_history(fields->get("lang")));
}

}  // namespace trovane::web
