// The real binary from the outside: standard output, standard error and exit code for
// accepted, rejected and failing command lines, with a temporary HOME and working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

// Says how one output stream is compared with a text. Cases build it through the three helpers
// below, and the text may hold "{home}", which check fills in.
struct Expect {
  enum Mode { kExact, kContains, kStartsWith } mode;
  std::string text;
};
Expect exactly(std::string t) {
  return {Expect::kExact, std::move(t)};
}
Expect contains(std::string t) {
  return {Expect::kContains, std::move(t)};
}
Expect starts_with(std::string t) {
  return {Expect::kStartsWith, std::move(t)};
}
// Demands an empty stream; it does not mean that the stream is ignored. It has to be an exact
// match, since every string contains and starts with the empty text.
const Expect kNothing = exactly("");

// One command line and its expected result. The args leave out the program name, which
// TempHome::run puts in front. Without a setup function the command meets the temporary HOME as it
// was created; with one, the function runs first and can place input files there.
struct Case {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  Expect out;
  Expect err;
  std::function<void(const TempHome&)> setup = nullptr;
};

// "{home}" in an expected text stands for the temporary HOME (also the working folder).
std::string with_home(std::string text, const TempHome& home) {
  const std::string key = "{home}";
  // Replaces every occurrence and stops when find returns npos. Each search starts again from the
  // beginning, so the loop ends only if the path itself does not contain "{home}".
  for (std::size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), home.path().string());
  return text;
}

// Takes the expectation by value because the placeholder is replaced in this copy; the case in the
// table keeps its text.
void check(const char* stream, const std::string& got, Expect want, const TempHome& home) {
  want.text = with_home(want.text, home);
  switch (want.mode) {
    case Expect::kExact:
      EXPECT_EQ(got, want.text) << stream;
      break;
    case Expect::kContains:
      EXPECT_NE(got.find(want.text), std::string::npos) << stream << " lacks: " << want.text << "\n--- got:\n"
                                                        << got;
      break;
    case Expect::kStartsWith:
      EXPECT_TRUE(got.starts_with(want.text)) << stream << " does not start with: " << want.text << "\n--- got:\n"
                                              << got;
      break;
  }
}

// Each case gets a new TempHome, so files from one setup cannot affect the next case and the order
// of the table does not matter. The checks are EXPECTs, so one failing case does not stop the
// others, and the trace puts the case name in each failure message.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.setup) c.setup(home);
    RunResult r = home.run(c.args);
    // Prints both streams on a wrong exit code, since the reason is usually found in the text.
    EXPECT_EQ(r.exit_code, c.exit_code) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    check("stdout", r.out, c.out, home);
    check("stderr", r.err, c.err, home);
  }
}

// Compared exactly, so the order of the flags, the punctuation and the final newline all count.
const char* kDirectionError =
    "Error: Specify one direction: --claude2codex, --codex2claude, --claude2opencode, "
    "--codex2opencode, --opencode2claude, or --opencode2codex\n";

// Command lines rejected while parsing end with 2, leave standard output empty and start their
// message with a lowercase "error:". Help and version that were asked for go to standard output
// with 0, whereas a call without arguments prints the help on standard error and ends with 2. Long
// texts are matched by their start, so later parts of the help can change freely.
TEST(CommandLine, HelpVersionAndRejectedCommandLines) {
  run_cases({
      {"no arguments: help on stderr",
       {},
       2,
       kNothing,
       starts_with("Convert, import, and export AI coding sessions\n\n"
                   "Usage: trovane [OPTIONS] <COMMAND>\n\nCommands:\n  list ")},
      {"--version", {"--version"}, 0, exactly("trovane 0.1.4\n"), kNothing},
      {"-V", {"-V"}, 0, exactly("trovane 0.1.4\n"), kNothing},
      {"--help", {"--help"}, 0, starts_with("Convert, import, and export AI coding sessions\n"), kNothing},
      {"list --version",
       {"list", "--version"},
       2,
       kNothing,
       starts_with("error: the following argument was not expected: --version\n\n"
                   "Usage: trovane list [OPTIONS]\n")},
      {"help switch",
       {"help", "switch"},
       0,
       starts_with("Switch a session from one provider to another (one-shot)\n\n"
                   "Usage: trovane switch [OPTIONS]\n"),
       kNothing},
      {"switch --help", {"switch", "--help"}, 0, contains("--opencode2codex"), kNothing},
      {"unknown subcommand",
       {"transfer"},
       2,
       kNothing,
       starts_with("error: the following argument was not expected: transfer\n")},
      {"two direction flags",
       {"switch", "--claude2codex", "--codex2claude"},
       2,
       kNothing,
       starts_with("error: --claude2codex excludes --codex2claude\n\nUsage: trovane switch")},
      {"remove without session id", {"remove", "claude"}, 2, kNothing, contains("<SESSION_ID>")},
      {"fourth positional to rename",
       {"rename", "claude", "s1", "title", "extra"},
       2,
       kNothing,
       starts_with("error: the following argument was not expected: extra\n\n"
                   "Usage: trovane rename [OPTIONS] <PROVIDER> <SESSION_ID> <NEW_TITLE>\n")},
      {"port above range",
       {"serve", "--port", "65536"},
       2,
       kNothing,
       starts_with("error: invalid value '65536' for '--port <PORT>': 65536 is not in 0..=65535\n"
                   "\nUsage: trovane serve [OPTIONS]\n")},
      {"negative port",
       {"serve", "--port", "-1"},
       2,
       kNothing,
       starts_with("error: invalid value '-1' for '--port <PORT>'")},
      {"port not a number",
       {"serve", "--port", "abc"},
       2,
       kNothing,
       starts_with("error: invalid value 'abc' for '--port <PORT>'")},
      {"port in hex", {"serve", "-p", "0x50"}, 2, kNothing, contains("invalid digit")},
  });
}

// These command lines parse, then fail with exit code 1 and a single line starting with a capital
// "Error:". Being exact, they also fix reported positions: in broken.json the second line has two
// spaces, the ten characters of the quoted key and a space, so the brace found instead of a colon
// is at column 14.
TEST(CommandLine, FailuresAfterParsingEndWithTheErrorLine) {
  const std::string vintu = fixture("format/sample.vintu");
  run_cases({
      {"switch without a direction", {"switch"}, 1, kNothing, exactly(kDirectionError)},
      {"find without a filter",
       {"find"},
       1,
       kNothing,
       exactly("Error: At least one filter is required: --dir, --session, or --provider\n")},
      {"remove, unknown provider",
       {"remove", "nope", "s1"},
       1,
       kNothing,
       exactly("Error: Unknown provider: nope\n")},
      {"rename, unknown provider",
       {"rename", "Claude", "s1", "New title"},
       1,
       kNothing,
       exactly("Error: Unknown provider: Claude\n")},
      {"export, unknown session (checked before the format)",
       {"export", "claude", "no-such-session", "--format", "xml"},
       1,
       kNothing,
       exactly("Error: Session not found: no-such-session\n")},
      {"export, unknown provider",
       {"export", "nope", "s1"},
       1,
       kNothing,
       exactly("Error: Unknown provider: nope\n")},
      {"import of a .json file with a syntax error",
       {"import", "claude", "broken.json"},
       1,
       kNothing,
       exactly("Error: expected `:` at line 2 column 14\n"),
       [](const TempHome& h) { h.write("broken.json", "{\n  \"_trovane\" {}\n}\n"); }},
      {"import of a .vintu file with a bad line: the whole chain",
       {"import", "claude", "bad.vintu"},
       1,
       kNothing,
       exactly("Error: Failed to parse JSON at line 3 in bad.vintu: expected value at line 1 "
               "column 9\n"),
       [vintu](const TempHome& h) {
         h.write("bad.vintu", vintu.substr(0, vintu.find('\n') + 1) + "\n{\"type\":}\n");
       }},
      {"import of a valid .vintu file into an unknown provider",
       {"import", "nope", "sample.vintu"},
       1,
       kNothing,
       exactly("Error: Target provider not available: nope\n"),
       [vintu](const TempHome& h) { h.write("sample.vintu", vintu); }},
      {"import by session id from an unknown provider",
       {"import", "nope", "abc"},
       1,
       kNothing,
       exactly("Error: Unknown provider: nope\n")},
      {"import into a missing target directory",
       {"import", "claude", "sample.vintu", "--to-dir", "missing/dir"},
       1,
       kNothing,
       exactly("Error: Target directory does not exist: missing/dir\n"),
       [vintu](const TempHome& h) { h.write("sample.vintu", vintu); }},
  });
}

// Finding nothing is a success: exit code 0, the message on standard output and nothing on
// standard error. An unknown provider is therefore no error as a find filter, unlike in remove or
// rename, and an empty --dir still counts as a given filter. "{home}" is the workspace because the
// command runs in HOME.
TEST(CommandLine, EmptyStoresListAndFindNothing) {
  run_cases({
      {"list in an empty workspace",
       {"list"},
       0,
       exactly("No sessions found in current workspace: {home}\nUse --all to show all sessions.\n"),
       kNothing},
      {"list --all with no sessions anywhere",
       {"list", "--all", "--claude"},
       0,
       exactly("No sessions found.\n"),
       kNothing},
      {"find by an unknown provider only",
       {"find", "-p", "nope"},
       0,
       exactly("No sessions found matching the criteria.\n"),
       kNothing},
      {"find with an empty dir filter",
       {"find", "--dir", ""},
       0,
       exactly("No sessions found matching the criteria.\n"),
       kNothing},
  });
}

}  // namespace
}  // namespace trovane::e2e
