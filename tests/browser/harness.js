// The browser tests' harness: the real `trovane serve --port 0 --no-open` under a temporary
// HOME, Debian's chromium through playwright-core, store writers and a small test runner.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { chromium } = require("playwright-core");

// Command line: --binary <trovane> --artifacts <folder for screenshots>.
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const BINARY_OPTION = option("--binary", process.env.TROVANE_BINARY);
const BINARY = BINARY_OPTION && path.resolve(BINARY_OPTION);
const ARTIFACTS = option("--artifacts", path.join(os.tmpdir(), "trovane-browser-artifacts"));
const CHROMIUM = option("--chromium", "/usr/bin/chromium");

function makeHome() {
  const home = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "trovane-browser-")));
  return home;
}

// Starts the server with `home` as HOME and `cwd` as working directory (default: HOME).
// Resolves once the start line names the port.
function startServer({ home, cwd } = {}) {
  home = home || makeHome();
  if (!BINARY) throw new Error("no trovane binary given (--binary)");
  const child = spawn(BINARY, ["serve", "--port", "0", "--no-open"], {
    cwd: cwd || home,
    env: { PATH: process.env.PATH, HOME: home, LANG: "C.UTF-8" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("server did not start: " + stderr)), 15000);
    const lines = readline.createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      clearTimeout(timer);
      const match = /^trovane server started: (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
      if (!match) return reject(new Error("unexpected start line: " + line));
      resolve({
        url: match[1],
        home,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once("exit", () => done());
            child.kill("SIGTERM");
          }),
      });
    });
    child.once("exit", (code) => reject(new Error(`server ended (${code}): ${stderr}`)));
  });
}

// Chromium keeps a socket in a folder it makes below TMPDIR, and a socket path holds
// 107 bytes at most; below a long temporary folder it is given a short one of its own.
let browserTemp = null;
function launchBrowser() {
  browserTemp = fs.mkdtempSync(path.join(os.tmpdir().length > 60 ? "/tmp" : os.tmpdir(), "trovane-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ];
  // The sandbox cannot start as root; as any other user it stays on.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({
    executablePath: CHROMIUM,
    args,
    headless: true,
    env: { ...process.env, TMPDIR: browserTemp },
  });
}

// Writes a file below HOME, creating its folders.
function writeFile(home, relative, content) {
  const file = path.join(home, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  return file;
}

// A Claude Code session file in `workspace`: one prompt (the title) and one reply,
// active at `time` (a Date).
function claudeSession(home, { id, workspace, title, time }) {
  const folder = workspace.replace(/[^A-Za-z0-9]/g, "-");
  const stamp = time.toISOString();
  const lines = [
    { type: "user", sessionId: id, cwd: workspace, timestamp: stamp, uuid: id + "-u",
      message: { role: "user", content: title } },
    { type: "assistant", sessionId: id, cwd: workspace, timestamp: stamp, uuid: id + "-a", parentUuid: id + "-u",
      message: { role: "assistant", content: [{ type: "text", text: "Done." }] } },
  ];
  return writeFile(home, path.join(".claude", "projects", folder, id + ".jsonl"),
                   lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
}

// `count` Claude sessions in `workspace`, newest first by their number.
function claudeSessions(home, workspace, count, titlePrefix = "Session") {
  const base = Date.UTC(2024, 0, 1);
  for (let i = 0; i < count; i++) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    claudeSession(home, { id, workspace, title: `${titlePrefix} ${i}`, time: new Date(base + i * 60000) });
  }
}

function screenshotPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// A tiny runner: tests run one after another; the process fails if any fails.
const tests = [];
function test(name, fn) {
  tests.push({ name, fn });
}
async function run() {
  let failed = 0;
  for (const t of tests) {
    const started = Date.now();
    try {
      await t.fn();
      console.log(`ok   ${t.name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${t.name}\n${error && error.stack ? error.stack : error}`);
    }
  }
  if (sharedBrowser) await sharedBrowser.close();
  if (browserTemp) fs.rmSync(browserTemp, { recursive: true, force: true });
  console.log(`${tests.length - failed}/${tests.length} passed`);
  process.exit(failed ? 1 : 0);
}

// One browser for all the tests of a file (started on first use, closed by run); each
// test gets a fresh context, so no cookie, storage or cache crosses from one to the next.
let sharedBrowser = null;
async function browser() {
  if (!sharedBrowser) sharedBrowser = await launchBrowser();
  return sharedBrowser;
}

// Opens a server and a browser page for one test and closes both afterwards, whatever
// happens. `setup(home)` writes the stores before the server starts; `cwd(home)` names
// the server's working directory.
async function withPage(options, fn) {
  const { setup, viewport, cwd } = options || {};
  const home = makeHome();
  if (setup) await setup(home);
  const server = await startServer({ home, cwd: cwd && cwd(home) });
  const context = await (await browser()).newContext({ viewport: viewport || { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    await fn({ page, server, home, context, errors });
  } finally {
    await context.close();
    await server.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

module.exports = {
  startServer, launchBrowser, browser, withPage, makeHome, writeFile, claudeSession, claudeSessions,
  screenshotPath, test, run, ARTIFACTS,
};
