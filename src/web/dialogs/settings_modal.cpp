// The settings form and its saving. The form shows what is stored, not the language
// the dialog happens to be written in.
#include "web/dialogs/settings_modal.hpp"

#include "settings/config.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/dialogs/error_modal.hpp"
#include "web/html/html.hpp"
#include "web/html/layout.hpp"
#include "web/html/query.hpp"

namespace trovane::web {

std::string render_settings_form(const std::optional<std::string>& lang_field) {
  // Chosen before the preferences are loaded, because the error dialog needs a language even when
  // the stored one cannot be read.
  const DialogLanguage lang = dialog_language(lang_field);
  auto prefs = settings::load_web_preferences();
  if (!prefs) return error_modal(prefs.error(), lang);

  // The opening tags are written out here, with a subtitle inside the header, so they must stay in
  // step with the closing tags at the end of the function.
  std::string out = "<dialog class=\"settings-modal\"><article><header><div><h3>";
  push_escaped(lang.pick("设置", "Settings"), out);
  out += "</h3><p class=\"modal-subtitle\">";
  push_escaped(lang.pick("这些设置会保存到 ~/.trovane/config.json。",
                         "These settings are saved to ~/.trovane/config.json."),
               out);
  out += "</p></div><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("关闭", "Close"), out);
  out +=
      "</button></header><form method=\"get\" action=\"/modal/settings/exec\" data-modal-form>"
      "<div class=\"field\"><label for=\"settings-lang\">";
  push_escaped(lang.pick("界面语言", "Interface Language"), out);
  out += "</label><select id=\"settings-lang\" name=\"lang\" required><option value=\"zh\"";
  // Compares the stored language, not `lang`. With zh stored and lang=en in the query, the labels
  // are English while 中文 is the selected option.
  if (prefs->language == settings::Language::zh) out += " selected";
  out += ">中文</option><option value=\"en\"";
  if (prefs->language == settings::Language::en) out += " selected";
  out +=
      ">English</option></select></div><div class=\"settings-toggle-row\">"
      "<label class=\"agent-pill\"><input type=\"checkbox\" name=\"show_opencode_subagents\" "
      "value=\"true\"";
  // This reflects the stored value. The box's own value is fixed at "true", and save_settings
  // looks only at whether the field arrived.
  if (prefs->show_opencode_subagents) out += " checked";
  out +=
      "><span>OpenCode subagents</span></label>"
      "<p class=\"modal-subtitle\" id=\"opencode-subagents-help\">";
  push_escaped(lang.pick("显示标题中包含“(@... subagent)”的 OpenCode 子 agent 会话。",
                         "Show OpenCode subagent sessions whose title contains “(@... subagent)”."),
               out);
  out += "</p></div><footer><button type=\"button\" onclick=\"closeModal()\">";
  push_escaped(lang.pick("取消", "Cancel"), out);
  out += "</button><button class=\"invert\" type=\"submit\">";
  push_escaped(lang.pick("保存", "Save"), out);
  out += "</button></footer></form></article></dialog>";
  return out;
}

std::string save_settings(const SettingsQuery& query) {
  const DialogLanguage lang = dialog_language(query.lang);
  // Stays empty for an absent or unrecognised language, which leaves the stored one as it was:
  // with en stored, lang=fr keeps en, although this dialog then appears in Chinese.
  std::optional<settings::Language> language;
  // An empty optional compares unequal to any string, so an absent lang needs no check of its own.
  if (query.lang == "zh" || query.lang == "zh-CN") language = settings::Language::zh;
  if (query.lang == "en" || query.lang == "en-US") language = settings::Language::en;
  // A ticked box is sent with its value; an unticked one is not sent at all, so the
  // key's presence is the setting.
  const bool show_subagents = query.show_opencode_subagents.has_value();
  // The checkbox setting is passed on every save, so a request that leaves the field out turns it
  // off, even when it only meant to change the language.
  auto saved = settings::update_web_preferences(std::nullopt, language, show_subagents);
  if (!saved) return error_modal(saved.error(), lang);

  std::string out = dialog_start(lang.pick("设置已保存", "Settings Saved"), lang);
  out += "<p>";
  push_escaped(lang.pick("设置已经写入配置文件。", "Settings have been written to the config file."), out);
  out += "</p><footer><button class=\"invert\" type=\"button\" onclick=\"";
  // The link uses the dialog's language code rather than the raw query value, so en-US becomes
  // /?lang=en and no request text enters the script.
  push_escaped("closeModal(); goUrl('/?lang=" + std::string(lang.code()) + "')", out);
  out += "\">";
  push_escaped(lang.pick("刷新页面", "Refresh Page"), out);
  out += "</button></footer></article></dialog>";
  return out;
}

Response settings_modal(const Request& request, const ServerContext&) {
  auto fields = decode_form(request.query, {{"lang"}});
  if (!fields) return query_rejection(fields.error());
  return html_response(render_settings_form(fields->get("lang")));
}

// This GET route writes the settings file, so merely opening its URL saves.
Response settings_exec_modal(const Request& request, const ServerContext&) {
  auto fields = decode_form(request.query, {{"lang"}, {"show_opencode_subagents"}});
  if (!fields) return query_rejection(fields.error());
  // The checkbox field is passed on as an optional, which keeps an empty value, counted as ticked,
  // apart from an absent one.
  return html_response(save_settings(SettingsQuery{fields->get("lang"), fields->get("show_opencode_subagents")}));
}

}  // namespace trovane::web
