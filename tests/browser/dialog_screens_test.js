// The exec and page URLs fired from a page of another origin change nothing; screenshots of the
// session page and of every dialog at phone and desktop widths, checked for anything
// wider than the window or cut off.
"use strict";

const assert = require("node:assert/strict");
const http = require("node:http");
const h = require("./harness");
const stores = require("./dialog_stores");

const LANGS = ["zh", "en"];


h.test("a page of another origin fires <img> and no-cors requests at every exec URL: nothing changes", () =>
  h.withPage({ setup: stores.threeAgentStore }, async ({ page, server, home }) => {
    const ids = stores.storeIds(home);
    const urls = [
      "/modal/settings/exec?lang=en",
      "/modal/switch/exec?from=claude&to=codex&session_id=long-session",
      `/modal/switch/exec?from=codex&to=opencode&session_id=${ids.codex}`,
      `/modal/switch/exec?from=opencode&to=claude&session_id=${ids.opencode}`,
      "/modal/delete/exec/claude/long-session",
      `/modal/delete/exec/codex/${ids.codex}`,
      `/modal/delete/exec/opencode/${ids.opencode}`,
      "/modal/rename/exec/claude/long-session?title=hijacked",
      `/modal/rename/exec/codex/${ids.codex}?title=hijacked`,
      `/modal/rename/exec/opencode/${ids.opencode}?title=hijacked`,
      // The pages answer any site, but record its workspace and preferences for none.
      `/?workspace=${encodeURIComponent(home)}&per_page=1&lang=en`,
      "/sessions/claude/long-session?per_page=3&lang=en",
    ].map((u) => server.url + u);
    const html = `<!DOCTYPE html><html><body>${urls.map((u) => `<img src="${u.replace(/&/g, "&amp;")}">`).join("")}
      <script>window.done = Promise.all(${JSON.stringify(urls)}.flatMap((u) => [
        fetch(u, { mode: "no-cors" }).catch(() => {}),
        fetch(u, { mode: "no-cors", method: "HEAD" }).catch(() => {}),
        fetch(u, { mode: "no-cors", credentials: "include" }).catch(() => {}),
      ]));</script></body></html>`;
    const seen = [];
    const foreign = http.createServer((req, res) => {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(html);
    });
    await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
    page.on("response", (r) => { if (r.url().startsWith(server.url)) seen.push(r.status()); });
    try {
      const before = stores.snapshot(home);
      await page.goto(`http://127.0.0.1:${foreign.address().port}/`);
      await page.evaluate(() => window.done);
      await page.waitForLoadState("load");
      assert.ok(seen.length >= urls.length, `the requests reached the server (${seen.length})`);
      assert.deepEqual(stores.snapshot(home), before, "a foreign page changed a store or the settings");
      // The same URLs from the interface itself do work.
      await page.goto(`${server.url}/?lang=en`);
      const own = await page.evaluate((u) => fetch(u).then((r) => r.text()), urls[7]);
      assert.ok(own.includes("title=<code>hijacked</code>"), own);
    } finally {
      foreign.close();
    }
  }));

h.test("screenshots of the session page and every dialog at 375 and 1440 px", () =>
  h.withPage({ setup: stores.threeAgentStore }, async ({ page, server, home, errors }) => {
    const ids = stores.storeIds(home);
    for (const lang of LANGS) {
      const dialogs = [
        ["settings", `/modal/settings?lang=${lang}`],
        ["workspaces", `/modal/workspaces?lang=${lang}`],
        ["switch", `/modal/switch?from=claude&session_id=long-session&lang=${lang}`],
        ["delete", `/modal/delete/claude/long-session?lang=${lang}`],
        ["rename", `/modal/rename/claude/long-session?lang=${lang}`],
        ["error", `/modal/delete/exec/nobody/long-session?lang=${lang}`],
        ["switch-result", `/modal/switch/exec?from=codex&to=claude&session_id=${ids.codex}&lang=${lang}`],
        ["deleted", `/modal/delete/exec/claude/to-delete?lang=${lang}`],
        ["renamed", `/modal/rename/exec/claude/to-rename?title=${encodeURIComponent("A new title for the session")}&lang=${lang}`],
        ["saved", `/modal/settings/exec?lang=${lang}&show_opencode_subagents=true`],
      ];
      const sessionUrl = `${server.url}/sessions/claude/long-session?lang=${lang}`;
      for (const width of [375, 1440]) {
        await page.setViewportSize({ width, height: width === 375 ? 812 : 900 });
        await page.goto(sessionUrl);
        await page.evaluate(() => document.querySelectorAll("details").forEach((d) => { d.open = true; }));
        await fits(page, `session page ${lang} ${width}`);
        await page.screenshot({ path: h.screenshotPath(`session-${lang}-${width}.png`), fullPage: true });
        for (const [name, url] of dialogs) {
          await page.evaluate((u) => loadModal(u), url);
          await page.waitForSelector("#modal-container dialog[open]");
          await fits(page, `${name} dialog ${lang} ${width}`);
          await page.screenshot({ path: h.screenshotPath(`dialog-${name}-${lang}-${width}.png`) });
          // A change's result brings what is behind it up to date once closed: after a
          // delete or a switch that is the list, and the next dialog opens on the
          // session page again; after a rename the page's main part is fetched anew.
          // Closed with its button as a person would: a click may start a navigation,
          // where a page.evaluate still waiting for its answer would be lost with the page.
          const refresh = await page.getAttribute("#modal-container dialog", "data-after-close");
          const close = () => page.click("#modal-container dialog[open] header button");
          if (refresh === "afterDeleteRefresh") {
            await Promise.all([page.waitForURL((u) => u.pathname === "/"), close()]);
            await page.goto(sessionUrl);
          } else if (refresh === "refreshMain") {
            // Done once the page's main part was replaced and the loading layer is gone,
            // not when the answer starts to arrive: the details opened below must be
            // the new part's.
            const main = await page.$("main");
            await close();
            await page.waitForFunction((old) => !old.isConnected && !document.body.classList.contains("page-loading"),
                                       main);
          } else {
            await close();
          }
          await page.waitForSelector("#modal-container dialog", { state: "detached" });
          await page.evaluate(() => document.querySelectorAll("details").forEach((d) => { d.open = true; }));
        }
      }
    }
    assert.deepEqual(errors, []);
  }));

// Nothing is wider than the window, and an open dialog lies inside it with every
// button visible and nothing to scroll sideways.
async function fits(page, what) {
  const m = await page.evaluate(() => {
    const dialog = document.querySelector("#modal-container dialog[open]");
    const box = dialog ? dialog.getBoundingClientRect() : null;
    const buttons = dialog ? [...dialog.querySelectorAll("button")].map((b) => b.getBoundingClientRect()) : [];
    return {
      scroll: document.documentElement.scrollWidth, width: window.innerWidth, height: window.innerHeight,
      box: box && { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
      cut: buttons.filter((b) => box && (b.left < box.left - 0.5 || b.right > box.right + 0.5)).length,
      sideways: dialog ? dialog.scrollWidth - dialog.clientWidth : 0,
    };
  });
  assert.ok(m.scroll <= m.width, `${what}: the page is ${m.scroll}px wide in a ${m.width}px window`);
  if (m.box) {
    assert.ok(m.box.left >= 0 && m.box.right <= m.width, `${what}: dialog from ${m.box.left} to ${m.box.right}`);
    assert.ok(m.box.top >= 0 && m.box.bottom <= m.height, `${what}: dialog from ${m.box.top} to ${m.box.bottom}`);
    assert.equal(m.cut, 0, `${what}: buttons outside the dialog`);
    assert.ok(m.sideways <= 0, `${what}: the dialog's content is ${m.sideways}px wider than the dialog`);
  }
}

h.run();
