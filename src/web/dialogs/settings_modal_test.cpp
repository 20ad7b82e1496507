// The settings form shows what is stored, in the dialog's language; saving stores the
// recognised language and the checkbox by presence, and always rewrites the file.
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "web/dialogs/dialog_test_home.hpp"
#include "web/dialogs/settings_modal.hpp"

namespace trovane::web {
namespace {

bool has(const std::string& html, const std::string& piece) {
  return html.find(piece) != std::string::npos;
}

// Builds a minimal settings file, such as
// {"web":{"language":"zh","show_opencode_subagents":false}}. The language goes in unescaped, so it
// must not hold quotes or backslashes.
std::string config_with(const char* language, bool show) {
  return std::string("{\"web\":{\"language\":\"") + language +
         "\",\"show_opencode_subagents\":" + (show ? "true" : "false") + "}}";
}

TEST(SettingsForm, LanguageOfTheDialogAndStoredValues) {
  // Must be created before the first call that reads settings, so that the test sees the fresh
  // folder and not the real home.
  testing::TestHome home;
  const std::string zh = render_settings_form(std::nullopt);
  // rfind with position 0 can match only at the very start, so a result of 0 means the dialog
  // begins with this text.
  EXPECT_EQ(zh.rfind("<dialog class=\"settings-modal\"><article><header><div><h3>设置</h3>"
                     "<p class=\"modal-subtitle\">这些设置会保存到 ~/.trovane/config.json。</p>",
                     0),
            0u);
  // No file exists yet, so this and the next check pin the defaults: Chinese, with subagents
  // shown.
  EXPECT_TRUE(has(zh, "<option value=\"zh\" selected>中文</option><option value=\"en\">English"));
  EXPECT_TRUE(has(zh, "name=\"show_opencode_subagents\" value=\"true\" checked>"));
  EXPECT_FALSE(home.read_config()) << "showing the form writes nothing";

  // Language codes match by exact spelling: en-US gives English, while EN and en_US fall back to
  // Chinese.
  EXPECT_TRUE(has(render_settings_form("en-US"), "<h3>Settings</h3>"));
  EXPECT_TRUE(has(render_settings_form("EN"), "<h3>设置</h3>"));
  EXPECT_TRUE(has(render_settings_form("en_US"), "<h3>设置</h3>"));

  // The stored language and the dialog's now differ, so the checks below can tell which of the two
  // each part of the form follows.
  home.write_config(config_with("zh", false));
  const std::string en = render_settings_form("en");
  EXPECT_TRUE(has(en,
                  "<p class=\"modal-subtitle\">These settings are saved to "
                  "~/.trovane/config.json.</p>"));
  EXPECT_TRUE(has(en, "<label for=\"settings-lang\">Interface Language</label>"));
  EXPECT_TRUE(has(en, "<option value=\"zh\" selected>中文</option>"));
  // The bracket straight after the value shows that no " checked" was written for the stored
  // false.
  EXPECT_TRUE(has(en, "value=\"true\"><span>OpenCode subagents</span>"));
  EXPECT_TRUE(has(en, "Show OpenCode subagent sessions whose title contains “(@... subagent)”."));
  EXPECT_TRUE(has(en,
                  "</button><button class=\"invert\" type=\"submit\">Save</button></footer>"
                  "</form></article></dialog>"));
  home.write_config(config_with("en", true));
  EXPECT_TRUE(has(render_settings_form(std::nullopt), "<option value=\"en\" selected>English"));
}

TEST(SettingsSave, StoresWhatTheFormSent) {
  testing::TestHome home;
  struct Case {
    const char* stored;
    std::optional<std::string> lang;
    std::optional<std::string> show;
    settings::Language language;
    bool subagents;
    const char* refresh;  // the footer button's onclick value
  };
  // The rows cover a plain change, an unknown language that keeps the stored one, and the checkbox
  // sent as "true", "false", empty or not at all. "false" and the empty string both count as
  // ticked, since presence decides.
  const Case cases[] = {
      {"zh", "en", "true", settings::Language::en, true, "closeModal(); goUrl('/?lang=en')"},
      {"en", "fr", std::nullopt, settings::Language::en, false, "closeModal(); goUrl('/?lang=zh')"},
      {"en", "zh", "false", settings::Language::zh, true, "closeModal(); goUrl('/?lang=zh')"},
      {"zh", "en-US", "", settings::Language::en, true, "closeModal(); goUrl('/?lang=en')"},
      {"en", "zh-CN", std::nullopt, settings::Language::zh, false, "closeModal(); goUrl('/?lang=zh')"},
      {"en", std::nullopt, std::nullopt, settings::Language::en, false, "closeModal(); goUrl('/?lang=zh')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(absent)"));
    // The file starts with the opposite checkbox value, so a save that stored nothing would fail.
    // The two trailing spaces make its text differ from the written form, so the comparison below
    // also proves a rewrite.
    home.write_config(config_with(c.stored, !c.subagents) + "  ");
    const std::string html = save_settings(SettingsQuery{c.lang, c.show});
    auto prefs = settings::load_web_preferences();
    // ASSERT rather than EXPECT, because the lines below dereference prefs.
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->language, c.language);
    EXPECT_EQ(prefs->show_opencode_subagents, c.subagents);
    EXPECT_EQ(home.read_config(), settings::write_config_text(*settings::load_config()))
        << "rewritten in the file's own form";
    EXPECT_TRUE(has(html, std::string("onclick=\"") + c.refresh + "\">")) << html;
  }
  // The whole dialog is compared once, which pins the order and the closing of its elements; the
  // loop above looks only at the button.
  const std::string en = save_settings(SettingsQuery{"en", std::nullopt});
  EXPECT_EQ(en,
            "<dialog><article><header><h3>Settings Saved</h3><button type=\"button\" "
            "onclick=\"closeModal()\">Close</button></header><p>Settings have been written to the "
            "config file.</p><footer><button class=\"invert\" type=\"button\" "
            "onclick=\"closeModal(); goUrl('/?lang=en')\">Refresh Page</button></footer>"
            "</article></dialog>");
  const std::string zh = save_settings(SettingsQuery{"zh", std::nullopt});
  EXPECT_TRUE(has(zh, "<h3>设置已保存</h3>"));
  EXPECT_TRUE(has(zh, "<p>设置已经写入配置文件。</p>"));
  EXPECT_TRUE(has(zh, ">刷新页面</button>"));
}

TEST(SettingsDialogs, UnreadableSettingsGiveTheErrorDialogAndStayUntouched) {
  testing::TestHome home;
  // "EN" is valid JSON but not an accepted language, so loading fails on the value and not on the
  // syntax.
  const std::string bad = "{\"web\":{\"language\":\"EN\"}}";
  home.write_config(bad);
  // The path is put in unescaped, so the match relies on the temporary folder's name holding no
  // character that HTML escaping changes.
  const std::string expected = "<p>Failed to parse config file: " + home.config().string() + "</p>";
  const std::string form = render_settings_form("en");
  EXPECT_TRUE(has(form, "<h3>Error</h3>")) << form;
  EXPECT_TRUE(has(form, expected)) << form;
  // Saving fails too, even though the submitted values are good, because the existing file cannot
  // be read. The error is in Chinese, following the submitted lang.
  const std::string saved = save_settings(SettingsQuery{"zh", "true"});
  EXPECT_TRUE(has(saved, "<h3>错误</h3>"));
  EXPECT_TRUE(has(saved, expected)) << saved;
  // Byte equality shows that the failed save did not replace the user's file with defaults.
  EXPECT_EQ(home.read_config(), bad);
}

}  // namespace
}  // namespace trovane::web
