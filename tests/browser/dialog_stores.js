// Agent stores for the browser flows under a temporary HOME: Claude Code sessions
// written record by record, and the recorded Codex and OpenCode sessions placed in a
// project folder (the OpenCode database built with the sqlite3 command).
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

// The recorded sessions of the agents, kept with the other test fixtures.
const FIXTURES = path.join(__dirname, "..", "fixtures");
const RECORDED_PROJECT = "/home/user/agents/proj";
const RECORDED_HOME = "/home/user/agents/home";

function moved(text, home, project) {
  return text.split(RECORDED_PROJECT).join(project).split(RECORDED_HOME).join(home);
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// The folder name Claude Code gives a project directory.
function claudeFolder(dir) {
  return dir.replace(/[^A-Za-z0-9]/g, "-");
}

// lines: [{ type: "user" | "assistant", content: <JSON value>, timestamp }]
function writeClaudeSession(home, id, cwd, title, lines) {
  let text = "";
  if (title) text += JSON.stringify({ type: "custom-title", customTitle: title, sessionId: id }) + "\n";
  let parent = null;
  lines.forEach((line, i) => {
    const uuid = `${id}-m${i + 1}`;
    const record = {
      type: line.type,
      message: { role: line.type, content: line.content },
      uuid,
      parentUuid: parent,
      timestamp: line.timestamp || new Date(Date.UTC(2025, 0, 2, 3, 4, i)).toISOString(),
      sessionId: id,
    };
    if (cwd) record.cwd = cwd;
    text += JSON.stringify(record) + "\n";
    parent = uuid;
  });
  write(path.join(home, ".claude", "projects", cwd ? claudeFolder(cwd) : "-nowhere", `${id}.jsonl`), text);
}

function runSql(db, sql) {
  fs.mkdirSync(path.dirname(db), { recursive: true });
  execFileSync("sqlite3", [db], { input: sql });
}

function schema(file) {
  return fs.readFileSync(file, "utf8").replace("CREATE TABLE sqlite_sequence(name,seq);", "");
}

function installCodex(home, project) {
  const id = "01a29aa1-ace7-77b2-af5f-da85452801e2";
  const name = `rollout-2026-12-21T22-03-36-${id}.jsonl`;
  const dir = path.join(FIXTURES, "codex");
  write(path.join(home, ".codex", "sessions", "2026", "12", "21", name),
        moved(fs.readFileSync(path.join(dir, name), "utf8"), home, project));
  write(path.join(home, ".codex", "session_index.jsonl"), fs.readFileSync(path.join(dir, "session_index.jsonl"), "utf8"));
  runSql(path.join(home, ".codex", "state_5.sqlite"),
         schema(path.join(dir, "state_5.schema.sql")) +
           moved(fs.readFileSync(path.join(dir, "threads-row.sql"), "utf8"), home, project));
  return id;
}

function installOpenCode(home, project) {
  const dir = path.join(FIXTURES, "opencode");
  const rows = moved(fs.readFileSync(path.join(dir, "session-rows.sql"), "utf8"), home, project);
  runSql(path.join(home, ".local", "share", "opencode", "opencode.db"),
         schema(path.join(dir, "opencode.schema.sql")) + rows);
  return /INSERT INTO `session` [^;]*?VALUES\('([^']+)'/.exec(rows)[1];
}

// A long Claude Code session with tool calls, for reading and for screenshots.
function writeLongSession(home, id, cwd, title) {
  const lines = [];
  for (let turn = 1; turn <= 8; turn++) {
    lines.push({ type: "user", content: `Step ${turn}: please look at \`src/parser_${turn}.cpp\` and fix the <bug> & tell me what changed.` });
    lines.push({
      type: "assistant",
      content: [
        { type: "thinking", thinking: `The parser in step ${turn} mis-reads escapes. `.repeat(30) },
        { type: "text", text: `Reading the file first.\n\n\`\`\`cpp\nint parse_${turn}(std::string_view s) {\n  return s.size() > ${turn} ? ${turn} : 0;  // a long line that goes on and on to show how the code block scrolls sideways\n}\n\`\`\`` },
        { type: "tool_use", id: `toolu_${turn}`, name: "Bash", input: { command: `grep -rn "parse_${turn}" src/ | head -50`, description: "Find every caller of the parser function in the source tree" } },
      ],
    });
    lines.push({
      type: "user",
      content: [{ type: "tool_result", tool_use_id: `toolu_${turn}`, content: `src/parser_${turn}.cpp:12: int parse_${turn}(std::string_view s) {\n`.repeat(12), is_error: turn === 3 }],
    });
  }
  lines.push({ type: "assistant", content: [{ type: "text", text: "All eight parsers are fixed; each now reads `\\\\` as one backslash." }] });
  writeClaudeSession(home, id, cwd, title, lines);
}

// The store the dialog tests share: a project folder "proj" with sessions of all three
// agents (the Codex and OpenCode ones recorded by the agents themselves, a long Claude
// Code session with tool calls, and a few short ones), and a second folder "other".
// The ids of the recorded sessions are kept in HOME/ids.json.
function threeAgentStore(home) {
  const project = path.join(home, "proj");
  const other = path.join(home, "other");
  fs.mkdirSync(project);
  fs.mkdirSync(other);
  const ids = { codex: installCodex(home, project), opencode: installOpenCode(home, project) };
  writeLongSession(home, "long-session", project, "A long session with tool calls");
  for (const [id, title] of [["to-switch", "Switch me"], ["to-delete", "Delete me"],
                             ["page-delete", "Delete from its page"], ["to-rename", "Old title"]]) {
    writeClaudeSession(home, id, project, title, [{ type: "user", content: title }]);
  }
  writeClaudeSession(home, "elsewhere", other, "In another folder", [{ type: "user", content: "other" }]);
  fs.writeFileSync(path.join(home, "ids.json"), JSON.stringify(ids));
}
const storeIds = (home) => JSON.parse(fs.readFileSync(path.join(home, "ids.json"), "utf8"));

// Every file below a folder with its bytes.
function snapshot(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) out[full] = fs.readFileSync(full).toString("base64");
    }
  };
  walk(root);
  return out;
}

module.exports = { writeClaudeSession, installCodex, installOpenCode, writeLongSession, threeAgentStore, storeIds, snapshot };
