// How a dialog ends: the result of a delete, switch or rename brings the list up to
// date however it is closed (Escape, the close button, the backdrop); a dialog's
// button takes one click while its request runs; an answer for a dialog closed
// meanwhile is dropped.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const h = require("./harness");
const stores = require("./dialog_stores");

const WAYS = {
  Escape: (page) => page.keyboard.press("Escape"),
  "close button": (page) => page.click("#modal-container dialog header button"),
  backdrop: (page) => page.mouse.click(4, 4),
};

const row = (id) => `.session-row:has(.session-id:text-is("${id}"))`;
const section = (name) => `.provider-section:has(summary span:text-is("${name}"))`;

async function listed(server, provider) {
  const answer = await fetch(`${server.url}/api/v1/sessions?all=true&provider=${provider}`);
  return ((await answer.json()).data || []).flatMap((group) => group.sessions);
}

async function openDialog(page, selector) {
  await page.click(selector);
  await page.waitForSelector("#modal-container dialog[open]");
}

async function waitForCount(locator, n) {
  for (let tries = 0; (await locator.count()) !== n; tries++) {
    if (tries === 100) assert.fail(`still ${await locator.count()}, not ${n}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function noDialogOpen(page) {
  await page.waitForFunction(() => !document.querySelector("#modal-container dialog[open]"));
}

// The shared store plus one session to delete for each way of closing.
function store(home) {
  stores.threeAgentStore(home);
  for (const way of Object.keys(WAYS)) {
    const id = "gone-" + way.replace(/ /g, "-");
    stores.writeClaudeSession(home, id, path.join(home, "proj"), "Delete by " + way, [{ type: "user", content: "x" }]);
  }
}

const indexOf = (server, home) => `${server.url}/?workspace=${encodeURIComponent(path.join(home, "proj"))}&lang=en`;

h.test("closing a delete, switch or rename result in any way shows the list as it is now", () =>
  h.withPage({ setup: store }, async ({ page, server, home, errors }) => {
    for (const [way, close] of Object.entries(WAYS)) {
      // Delete from the index: the row goes.
      const id = "gone-" + way.replace(/ /g, "-");
      await page.goto(indexOf(server, home));
      await openDialog(page, `${row(id)} button:has-text("Delete")`);
      await page.click("dialog footer button.invert");
      await page.waitForSelector("dialog p.modal-subtitle");
      await close(page);
      await page.waitForSelector(row(id), { state: "detached" });
      await noDialogOpen(page);

      // Switch from the index: the new session shows in its section.
      const codexRows = await page.locator(`${section("Codex (OpenAI)")} .session-row`).count();
      await openDialog(page, `${row("to-switch")} button:has-text("Switch")`);
      await page.click("dialog button[type=submit]");
      await page.waitForSelector("dialog.switch-result-modal[open]");
      await close(page);
      await waitForCount(page.locator(`${section("Codex (OpenAI)")} .session-row`), codexRows + 1);
      await noDialogOpen(page);

      // Rename on the session page: the new title in its heading.
      await page.goto(`${server.url}/sessions/claude/to-rename?lang=en`);
      await openDialog(page, '.session-actions button:has-text("Rename")');
      await page.fill("#title", "Closed by " + way);
      await page.click("dialog button[type=submit]");
      await page.waitForSelector("dialog p code");
      await close(page);
      await page.waitForFunction((t) => document.querySelector("h1").textContent === t, "Closed by " + way);
      await noDialogOpen(page);
    }
    // Selecting text in a field and letting go over the backdrop keeps the dialog.
    await openDialog(page, '.session-actions button:has-text("Rename")');
    await page.fill("#title", "some text to select");
    const field = await page.locator("#title").boundingBox();
    await page.mouse.move(field.x + field.width - 4, field.y + field.height / 2);
    await page.mouse.down();
    await page.mouse.move(4, 4, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.locator("#modal-container dialog[open]").count(), 1);
    await page.mouse.click(4, 4);
    await noDialogOpen(page);

    // A delete from the session page, closed with Escape, goes back to the list.
    await page.goto(`${server.url}/sessions/claude/page-delete?lang=en`);
    await openDialog(page, '.session-actions button:has-text("Delete")');
    await page.click("dialog footer button.invert");
    await page.waitForSelector("dialog p.modal-subtitle");
    await Promise.all([page.waitForURL((u) => u.pathname === "/"), page.keyboard.press("Escape")]);
    await page.waitForSelector(".session-row");
    assert.equal(await page.locator(row("page-delete")).count(), 0);
    // The main buttons refresh once, not once more for the closing.
    let partials = 0;
    page.on("request", (r) => { if (r.headers()["x-trovane-partial"]) partials++; });
    await page.goto(indexOf(server, home));
    await openDialog(page, `${row("to-switch")} button:has-text("Switch")`);
    await page.click("dialog button[type=submit]");
    await page.waitForSelector("dialog.switch-result-modal[open]");
    await page.click('dialog button:has-text("Refresh List")');
    await page.waitForLoadState("networkidle");
    assert.equal(partials, 1);
    assert.deepEqual(errors, []);
  }));

h.test("a double click on Run makes one session, and the busy button shows it", () =>
  h.withPage({ setup: stores.threeAgentStore }, async ({ page, server, home, errors }) => {
    await page.goto(indexOf(server, home));
    const before = (await listed(server, "codex")).length;
    await openDialog(page, `${row("to-switch")} button:has-text("Switch")`);
    // The answer is held back until the button's state has been looked at.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/modal/switch/exec?**", async (route) => {
      await held;
      await route.continue();
    });
    let runs = 0;
    page.on("request", (r) => { if (r.url().includes("/modal/switch/exec")) runs++; });
    await page.dblclick("dialog button[type=submit]");
    await page.keyboard.press("Enter");
    const button = page.locator("dialog button[type=submit]");
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute("aria-busy"), "true");
    release();
    await page.waitForSelector("dialog.switch-result-modal[open]");
    assert.equal(runs, 1, "one request for the double click and the Enter");
    assert.equal((await listed(server, "codex")).length, before + 1);
    assert.deepEqual(errors, []);
  }));

h.test("an answer for a dialog closed while it ran is dropped; the change it made is still shown", () =>
  h.withPage({ setup: stores.threeAgentStore }, async ({ page, server, home, errors }) => {
    await page.goto(indexOf(server, home));
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let answered;
    const done = new Promise((resolve) => (answered = resolve));
    await page.route("**/modal/delete/exec/**", async (route) => {
      await held;
      await route.continue();
      answered();
    });
    await openDialog(page, `${row("to-delete")} button:has-text("Delete")`);
    await page.click("dialog footer button.invert");
    await page.keyboard.press("Escape");
    await noDialogOpen(page);
    release();
    await done;
    // The deletion happened on the server: the list catches up, and no dialog pops up.
    await page.waitForSelector(row("to-delete"), { state: "detached" });
    await page.waitForTimeout(200);
    assert.equal(await page.locator("#modal-container dialog[open]").count(), 0);

    // A refusal for a closed dialog opens no error dialog either.
    let refused;
    const refusedDone = new Promise((resolve) => (refused = resolve));
    await page.route("**/modal/switch/exec?**", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await route.continue();
      refused();
    });
    await openDialog(page, `${row("to-switch")} button:has-text("Switch")`);
    await page.fill("#session_id", "../elsewhere");
    await page.click("dialog button[type=submit]");
    await page.click("#modal-container dialog header button");
    await refusedDone;
    await page.waitForTimeout(200);
    assert.equal(await page.locator("#modal-container dialog[open]").count(), 0);
    assert.deepEqual(errors, []);
  }));

h.run();
