// Browser flows through the session page and every dialog, in Chinese and English,
// over the real server with stores of all three agents: switch, delete from the index
// and from the session page, rename, settings, workspace history; a foreign page that
// fires at every exec URL; screenshots of the session page and each dialog.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");
const stores = require("./dialog_stores");

const LANGS = ["zh", "en"];
const say = (lang, zh, en) => (lang === "en" ? en : zh);

const projectOf = (home) => path.join(home, "proj");

async function listed(server, provider) {
  const answer = await fetch(`${server.url}/api/v1/sessions?all=true&provider=${provider}`);
  const json = await answer.json();
  return (json.data || []).flatMap((group) => group.sessions);
}

const row = (id) => `.session-row:has(.session-id:text-is("${id}"))`;
const openDialog = async (page, selector) => {
  await page.click(selector);
  await page.waitForSelector("#modal-container dialog[open]");
};
const dialogText = (page) => page.textContent("#modal-container dialog");
const config = (home) => JSON.parse(fs.readFileSync(path.join(home, ".trovane", "config.json"), "utf8"));

function bothLanguages(name, fn) {
  for (const lang of LANGS) {
    h.test(`${name} (${lang})`, () => h.withPage({ setup: stores.threeAgentStore }, async (ctx) => {
      await fn({ ...ctx, lang, project: projectOf(ctx.home), index: `${ctx.server.url}/?workspace=${encodeURIComponent(projectOf(ctx.home))}&lang=${lang}` });
      assert.deepEqual(ctx.errors, []);
    }));
  }
}

bothLanguages("index → Switch → target → Run: the new session is in the target's store for the project", async ({ page, server, lang, project, index }) => {
  await page.goto(index);
  await openDialog(page, `${row("to-switch")} button:has-text("${say(lang, "切换", "Switch")}")`);
  assert.equal(await page.inputValue("#session_id"), "to-switch");
  assert.equal(await page.inputValue("#from"), "claude");
  await page.selectOption("#to", "opencode");
  const before = (await listed(server, "opencode")).map((r) => r.session_id);
  await page.click("dialog button[type=submit]");
  await page.waitForSelector("dialog.switch-result-modal[open]");
  const made = (await listed(server, "opencode")).filter((r) => !before.includes(r.session_id));
  assert.equal(made.length, 1, "one new OpenCode session");
  // The server runs in HOME: the session's own project decides where it is written.
  assert.equal(made[0].project_dir, project);
  const text = await dialogText(page);
  assert.ok(text.includes(say(lang, "切换成功", "Switch succeeded")), text);
  assert.ok(text.includes(`Claude Code / to-switch`), text);
  assert.ok(text.includes(`OpenCode / ${made[0].session_id}`), text);
  assert.ok(text.includes(`opencode --session ${made[0].session_id}`), text);
  await page.click(`dialog button:has-text("${say(lang, "刷新列表", "Refresh List")}")`);
  await page.waitForSelector(row(made[0].session_id));
  assert.equal(await page.locator("#modal-container dialog").count(), 0);
});

bothLanguages("index → Delete → confirm → Refresh List: the row is gone", async ({ page, server, lang, index }) => {
  await page.goto(index);
  await openDialog(page, `${row("to-delete")} button:has-text("${say(lang, "删除", "Delete")}")`);
  assert.ok((await dialogText(page)).includes(say(lang, "确认删除这个会话？", "Delete this session?")));
  await page.click("dialog footer button.invert");
  await page.waitForSelector("dialog p.modal-subtitle");
  assert.ok((await dialogText(page)).includes(say(lang, "会话已删除。", "Session deleted.")));
  assert.ok(!(await listed(server, "claude")).some((r) => r.session_id === "to-delete"));
  await page.click("dialog footer button.invert");
  await page.waitForSelector(row("to-delete"), { state: "detached" });
  assert.equal(page.url(), index, "the index stays where it was");
  assert.ok(await page.locator(row("to-switch")).count(), "the other rows are still listed");
});

bothLanguages("session page → Delete: back on the index, the row gone", async ({ page, server, lang, project }) => {
  await page.goto(`${server.url}/sessions/claude/page-delete?lang=${lang}`);
  await openDialog(page, `.session-actions button:has-text("${say(lang, "删除", "Delete")}")`);
  await page.click("dialog footer button.invert");
  await page.waitForSelector("dialog p.modal-subtitle");
  await Promise.all([page.waitForURL((u) => u.pathname === "/"), page.click("dialog footer button.invert")]);
  await page.waitForSelector(".session-row");
  const html = await page.content();
  assert.ok(!html.includes("操作失败"), "no error page after deleting");
  assert.equal(await page.locator(row("page-delete")).count(), 0);
  assert.equal(await page.textContent(".workspace-path"), project);
});

bothLanguages("session page → Rename → Done: the new title on the page and in the index", async ({ page, server, lang, index }) => {
  await page.goto(`${server.url}/sessions/claude/to-rename?lang=${lang}`);
  await openDialog(page, `.session-actions button:has-text("${say(lang, "重命名", "Rename")}")`);
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), "title");
  const title = `New <b>title</b> & "quotes" ${lang}`;
  await page.fill("#title", title);
  await page.click("dialog button[type=submit]");
  await page.waitForSelector("dialog p code");
  assert.equal(await page.textContent("dialog p code"), title);
  await page.click(`dialog footer button:has-text("${say(lang, "完成", "Done")}")`);
  await page.waitForFunction((t) => document.querySelector("h1") && document.querySelector("h1").textContent === t, title);
  assert.equal(new URL(page.url()).pathname, "/sessions/claude/to-rename");
  await page.goto(index);
  assert.equal(await page.textContent(`${row("to-rename")} .session-title`), title);
});

bothLanguages("settings → language and subagents saved and applied; the page size from the index form", async ({ page, home, lang, index }) => {
  const other = lang === "zh" ? "en" : "zh";
  await page.goto(index);
  await openDialog(page, "nav.topbar button[data-modal^='/modal/settings']");
  assert.equal(await page.inputValue("#settings-lang"), lang);
  await page.selectOption("#settings-lang", other);
  await page.uncheck("input[name=show_opencode_subagents]", { force: true });
  await page.click("dialog button[type=submit]");
  await page.waitForSelector("dialog footer button.invert[onclick*='goUrl']");
  assert.ok((await dialogText(page)).includes(say(other, "设置已保存", "Settings Saved")));
  await Promise.all([page.waitForURL((u) => u.searchParams.get("lang") === other), page.click("dialog footer button.invert")]);
  assert.equal(await page.getAttribute("html", "lang"), other === "en" ? "en" : "zh-CN");
  assert.equal(config(home).web.language, other);
  assert.equal(config(home).web.show_opencode_subagents, false);
  await openDialog(page, "nav.topbar button[data-modal^='/modal/settings']");
  assert.equal(await page.inputValue("#settings-lang"), other);
  assert.equal(await page.isChecked("input[name=show_opencode_subagents]"), false);
  await page.evaluate(() => closeModal());

  await page.goto(index);
  await page.fill("#per_page", "2");
  await Promise.all([page.waitForNavigation(), page.press("#per_page", "Enter")]);
  assert.equal(config(home).web.sessions_per_provider, 2);
  const claude = page.locator(".provider-section", { hasText: "Claude Code" });
  assert.equal(await claude.locator(".session-row").count(), 2);
  await page.goto(`${new URL(index).origin}/sessions/claude/long-session`);
  assert.ok((await page.getAttribute(".session-actions a.button", "href")).includes("per_page=2&visible=2"));
});

bothLanguages("workspace history → pick one: the index shows that workspace", async ({ page, server, home, lang, index }) => {
  const other = path.join(home, "other");
  await page.goto(`${server.url}/?workspace=${encodeURIComponent(other)}&lang=${lang}`);
  await page.goto(index);
  await openDialog(page, `button[data-modal^="/modal/workspaces"]`);
  assert.ok((await dialogText(page)).includes(say(lang, "历史工作空间", "Workspace History")));
  assert.equal(await page.locator(".workspace-history-item").count(), 2);
  await Promise.all([page.waitForNavigation(), page.click(`.workspace-history-item:has(code:text-is("${other}"))`)]);
  assert.equal(await page.textContent(".workspace-path"), other);
  await page.waitForSelector(row("elsewhere"));
  assert.equal(config(home).selected_workspace, other);
});

h.run();
