// axe-core over the index, a long session page and every dialog, in Chinese and in
// English: no serious or critical finding. Also: every block that scrolls sideways can
// be reached by keyboard and has a name.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");
const stores = require("./dialog_stores");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const say = (lang, zh, en) => (lang === "en" ? en : zh);
const row = (id) => `.session-row:has(.session-id:text-is("${id}"))`;

// Colours fade over 120 ms on hover and on a change of state; halfway through, a button's
// text and background are close in colour. The check is of the states the page settles
// in, so fades are turned off before looking.
const NO_FADES = "*, *::before, *::after { transition: none !important; }";

// The serious and critical findings on the page as it is now, one line each.
async function findings(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: AXE });
  if (!(await page.evaluate(() => Boolean(document.getElementById("no-fades"))))) {
    await page.evaluate((css) => {
      const style = document.createElement("style");
      style.id = "no-fades";
      style.textContent = css;
      document.head.appendChild(style);
    }, NO_FADES);
  }
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}, ${v.nodes.length}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(" | ")}`);
}

async function check(page, where, seen) {
  seen.push(where);
  assert.deepEqual(await findings(page), [], where);
}

async function openDialog(page, selector) {
  await page.click(selector);
  await page.waitForSelector("#modal-container dialog[open]");
}

for (const lang of ["zh", "en"]) {
  h.test(`axe-core: the index, a long session page and every dialog (${lang})`, () =>
    h.withPage({ setup: stores.threeAgentStore }, async ({ page, server, home, errors }) => {
      const seen = [];
      const index = `${server.url}/?workspace=${encodeURIComponent(path.join(home, "proj"))}&lang=${lang}`;
      await page.goto(index);
      await check(page, "index", seen);

      await openDialog(page, "nav.topbar button[data-modal^='/modal/settings']");
      await check(page, "settings", seen);
      await page.click("dialog button[type=submit]");
      await page.waitForSelector("dialog footer button.invert[onclick*='goUrl']");
      await check(page, "settings saved", seen);
      await page.evaluate(() => closeModal());

      await openDialog(page, 'button[data-modal^="/modal/workspaces"]');
      await check(page, "workspace history", seen);
      await page.evaluate(() => closeModal());

      await openDialog(page, `${row("to-switch")} button:has-text("${say(lang, "切换", "Switch")}")`);
      await check(page, "switch form", seen);
      await page.click("dialog button[type=submit]");
      await page.waitForSelector("dialog.switch-result-modal[open]");
      await check(page, "switch result", seen);
      await page.evaluate(() => closeModal());

      await openDialog(page, `${row("to-delete")} button:has-text("${say(lang, "删除", "Delete")}")`);
      await check(page, "delete confirmation", seen);
      await page.click("dialog footer button.invert");
      await page.waitForSelector("dialog p.modal-subtitle");
      await check(page, "delete result", seen);
      await page.evaluate(() => closeModal());

      // The server's error dialog, and the page script's own for a refused request.
      await page.evaluate((l) => loadModal(`/modal/switch/exec?from=claude&to=claude&lang=${l}`), lang);
      await page.waitForSelector("#modal-container dialog[open]");
      await check(page, "error dialog", seen);
      await page.evaluate(() => loadModal("/modal/workspaces?lang=a&lang=b").catch(showError));
      await page.waitForSelector("#modal-container dialog[open] h3:text-is('错误')");
      await check(page, "failure dialog", seen);
      await page.evaluate(() => closeModal());

      await page.goto(`${server.url}/sessions/claude/long-session?lang=${lang}`);
      await page.evaluate(() => document.querySelectorAll("details").forEach((d) => (d.open = true)));
      await check(page, "long session page", seen);
      // Narrow, the long code and tool lines scroll sideways.
      await page.setViewportSize({ width: 375, height: 800 });
      await check(page, "long session page at 375 px", seen);
      await openDialog(page, `.session-actions button:has-text("${say(lang, "重命名", "Rename")}")`);
      await check(page, "rename form", seen);
      await page.fill("#title", "Checked");
      await page.click("dialog button[type=submit]");
      await page.waitForSelector("dialog p code");
      await check(page, "rename result", seen);
      assert.equal(seen.length, 14);
      assert.deepEqual(errors, []);
    }));
}

h.test("every block that scrolls sideways takes the focus and has a name", () =>
  h.withPage({ setup: stores.threeAgentStore, viewport: { width: 375, height: 800 } }, async ({ page, server }) => {
    await page.goto(`${server.url}/sessions/claude/long-session?lang=en`);
    await page.evaluate(() => document.querySelectorAll("details").forEach((d) => (d.open = true)));
    const blocks = await page.evaluate(() =>
      [...document.querySelectorAll("main *")]
        .filter((e) => e.scrollWidth > e.clientWidth && ["auto", "scroll"].includes(getComputedStyle(e).overflowX))
        .map((e) => ({ tag: e.tagName, tabindex: e.getAttribute("tabindex"), name: e.getAttribute("aria-label") })));
    assert.ok(blocks.length >= 8, `the long lines scroll (${blocks.length} blocks)`);
    for (const block of blocks) {
      assert.equal(block.tabindex, "0", JSON.stringify(block));
      assert.ok(block.name, JSON.stringify(block));
    }
    // Tab reaches a code block, and the arrow keys scroll it.
    const code = page.locator('pre[aria-label="code"]').first();
    await code.focus();
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction((e) => e.scrollLeft > 0, await code.elementHandle());
    // The logo link's name is the text it shows.
    const brand = await page.evaluate(() => {
      const a = document.querySelector("a.brand");
      return { label: a.getAttribute("aria-label"), text: a.innerText.replace(/\s+/g, " ").trim() };
    });
    assert.equal(brand.label, null);
    assert.ok(brand.text.endsWith("trovane"), brand.text);
  }));

h.run();
