// Browser tests of the index page and the page script's contract (dialogs, the failure
// dialog, loading layer, scroll, goWorkspace, refreshMain) and its screenshots.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

// A workspace folder below HOME with `count` Claude Code sessions in it.
function storeWith(count, title) {
  return (home) => {
    const workspace = path.join(home, "work", "demo-project");
    fs.mkdirSync(workspace, { recursive: true });
    h.claudeSessions(home, workspace, count, title);
  };
}
const workspaceOf = (home) => path.join(home, "work", "demo-project");

// Answers every request below /modal/ from the test instead of the server.
async function fakeModals(page, answers) {
  const seen = [];
  await page.route("**/modal/**", async (route) => {
    const url = new URL(route.request().url());
    seen.push({ method: route.request().method(), path: url.pathname, query: url.search });
    const answer = answers[url.pathname] || { status: 404, body: "" };
    await route.fulfill({ status: answer.status || 200, contentType: "text/html; charset=utf-8", body: answer.body });
  });
  return seen;
}

const isLoading = (page) => page.evaluate(() => document.body.classList.contains("page-loading"));

h.test("screenshots of the index in both languages at 375 and 1440 px", async () => {
  const long = "A rather long session title that keeps going to see how the row copes with it";
  await h.withPage({ setup: storeWith(14, long), cwd: workspaceOf }, async ({ page, server, errors }) => {
    for (const lang of ["zh", "en"]) {
      for (const width of [375, 1440]) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${server.url}/?lang=${lang}`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${lang} at ${width}px is ${overflow}px wider than the window`);
        // Every row's actions stay inside the window.
        const outside = await page.evaluate(() =>
          [...document.querySelectorAll(".row-actions button, .row-actions a, .top-actions > *")]
            .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5).length);
        assert.equal(outside, 0, `${lang} at ${width}px: controls cut off`);
        await page.screenshot({ path: h.screenshotPath(`index-${lang}-${width}.png`), fullPage: true });
        await page.screenshot({ path: h.screenshotPath(`index-${lang}-${width}-top.png`) });
      }
    }
    assert.deepEqual(errors, []);
  });
});

h.test("a data-modal link opens its dialog without navigating and focuses the first field", async () => {
  await h.withPage({ setup: storeWith(2), cwd: workspaceOf }, async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en`);
    const seen = await fakeModals(page, {
      "/modal/probe": {
        body: '<dialog class="probe"><article><input type="hidden" name="h" value="1">' +
              '<input id="first" name="name"><button type="button" onclick="closeModal()">Close</button></article></dialog>',
      },
    });
    await page.evaluate(() => {
      const a = document.createElement("a");
      a.href = "/nowhere";
      a.id = "probe";
      a.setAttribute("data-modal", "/modal/probe?x=1");
      a.innerHTML = "<span>open</span>";
      document.querySelector("main").prepend(a);
    });
    const before = page.url();
    await page.click("#probe span");  // a click inside the element counts
    await page.waitForSelector("#modal-container dialog.probe[open]");
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === "first");
    assert.equal(page.url(), before);
    assert.deepEqual(seen, [{ method: "GET", path: "/modal/probe", query: "?x=1" }]);
    assert.equal(await isLoading(page), false);
    await page.click("dialog.probe button");
    assert.equal(await page.evaluate(() => document.getElementById("modal-container").innerHTML), "");
  });
});

h.test("a data-modal-form submits one GET and shows the next dialog", async () => {
  await h.withPage({ setup: storeWith(2), cwd: workspaceOf }, async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en`);
    const seen = await fakeModals(page, {
      "/modal/workspaces": {
        body: '<dialog><article><form data-modal-form action="/modal/step"><input name="title" value="a &amp; b">' +
              '<input type="hidden" name="lang" value="en"><button type="submit">Save</button></form></article></dialog>',
      },
      "/modal/step": { body: '<dialog class="next"><article><p>saved</p></article></dialog>' },
    });
    const before = page.url();
    await page.click('button[data-modal^="/modal/workspaces"]');  // the History button
    await page.waitForSelector("#modal-container dialog form");
    await page.click("dialog button[type=submit]");
    await page.waitForSelector("#modal-container dialog.next[open]");
    assert.equal(page.url(), before);
    assert.deepEqual(seen.map((s) => s.path + s.query),
                     ["/modal/workspaces?lang=en", "/modal/step?title=a+%26+b&lang=en"]);
  });
});

h.test("a modal answering 400 with markup shows it as text in the Chinese error dialog", async () => {
  await h.withPage({ setup: storeWith(1), cwd: workspaceOf }, async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en`);
    const body = 'Failed to deserialize query string: <b id="x">bold</b> & "q"';
    await fakeModals(page, { "/modal/workspaces": { status: 400, body } });
    await page.click('button[data-modal^="/modal/workspaces"]');
    await page.waitForSelector("#modal-container dialog[open] h3");
    assert.equal(await page.textContent("#modal-container h3"), "错误");
    assert.equal(await page.textContent("#modal-container dialog p"), body);
    assert.equal(await page.$("#modal-container #x"), null);  // never parsed as markup
    assert.equal(await page.textContent("#modal-container dialog button"), "关闭");
    assert.equal(await isLoading(page), false);
    await page.click("#modal-container dialog button");
    assert.equal(await page.$("#modal-container dialog"), null);
  });
});

h.test("a real dialog route refusing its query shows the rejection in the error dialog", async () => {
  await h.withPage({ setup: storeWith(1), cwd: workspaceOf }, async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en`);
    await page.evaluate(() => {
      const b = document.createElement("button");
      b.id = "twice";
      b.setAttribute("data-modal", "/modal/switch?from=claude&from=codex&lang=en");
      document.querySelector("main").prepend(b);
    });
    await page.click("#twice");
    await page.waitForSelector("#modal-container dialog[open] h3");
    assert.equal(await page.textContent("#modal-container h3"), "错误");
    assert.equal(await page.textContent("#modal-container dialog p"),
                 "Failed to deserialize query string: duplicate field `from`");
  });
});

h.test("Load More keeps the scroll position once; a later visit starts at the top", async () => {
  await h.withPage({ setup: storeWith(30), cwd: workspaceOf, viewport: { width: 1280, height: 600 } },
                   async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en&per_page=12`);
    const more = page.locator(".load-more a");
    await more.scrollIntoViewIfNeeded();
    const y = await page.evaluate(() => window.scrollY);
    assert.ok(y > 100, "the page should scroll");
    await Promise.all([page.waitForURL(/visible=24/), more.click()]);
    await page.waitForFunction((want) => Math.abs(window.scrollY - want) < 2, y);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("trovane-scroll-y")), null);
    assert.equal(await page.locator(".session-row").count(), 24);
    await page.goto(page.url());
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });
});

h.test("links with a target, a modifier key, an anchor or another origin show no loading layer", async () => {
  await h.withPage({ setup: storeWith(1), cwd: workspaceOf }, async ({ page, server }) => {
    await page.goto(`${server.url}/?lang=en`);
    await page.evaluate(() => {
      const links = { target: ["/x", "_blank"], anchor: ["#top"], foreign: ["http://127.0.0.2:9/"],
                      script: ["javascript:void(0)"], empty: [""], plain: ["/?lang=en"] };
      for (const [id, [href, target]] of Object.entries(links)) {
        const a = document.createElement("a");
        a.id = id;
        a.setAttribute("href", href);
        if (target) a.target = target;
        a.textContent = id;
        document.querySelector("main").prepend(a);
      }
      // Runs after the page script's own listener and keeps the browser where it is.
      window.addEventListener("click", (e) => e.preventDefault());
    });
    for (const [selector, modifiers] of [["#target", []], ["#anchor", []], ["#foreign", []], ["#script", []],
                                         ["#empty", []], ["#plain", ["Control"]], ["#plain", ["Shift"]],
                                         ["#plain", ["Alt"]], ["#plain", ["Meta"]]]) {
      await page.click(selector, { modifiers });
      assert.equal(await isLoading(page), false, `${selector} ${modifiers}`);
    }
    await page.click("#plain");
    assert.equal(await isLoading(page), true, "a plain same-origin link shows the layer");
  });
});

h.test("goWorkspace drops visible and keeps the rest; refreshMain swaps only main", async () => {
  await h.withPage({ setup: storeWith(3), cwd: workspaceOf }, async ({ page, server, home }) => {
    await page.goto(`${server.url}/?lang=en&visible=2&q=Session&per_page=12`);
    const partial = [];
    page.on("request", (r) => { if (r.headers()["x-trovane-partial"]) partial.push(r.headers()["x-trovane-partial"]); });
    await page.evaluate(() => {
      document.querySelector("main").insertAdjacentHTML("afterbegin", '<p id="stale">old</p>');
      document.querySelector(".topbar").insertAdjacentHTML("beforeend", '<i id="kept"></i>');
    });
    await page.evaluate(() => refreshMain());
    assert.deepEqual(partial, ["main"]);
    assert.equal(await page.$("#stale"), null);
    assert.notEqual(await page.$("#kept"), null);
    assert.equal(await page.locator("main .session-row").count(), 2);
    assert.equal(await isLoading(page), false);

    await page.evaluate(() => goWorkspace(""));  // an empty path does nothing
    assert.equal(await isLoading(page), false);
    const other = path.join(home, "work");
    await Promise.all([page.waitForNavigation(), page.evaluate((p) => goWorkspace(p), other)]);
    const url = new URL(page.url());
    assert.equal(url.searchParams.get("workspace"), other);
    assert.equal(url.searchParams.get("visible"), null);
    assert.equal(url.searchParams.get("q"), "Session");
    assert.equal(url.searchParams.get("lang"), "en");
    assert.equal(await page.textContent(".workspace-path"), other);
  });
});

h.run();
