// The command line as parsed into `Cli`, and what the parser prints instead of a
// command (help, version, rejected command lines) with its exit code.
#include "cli/parse.hpp"

#include <gtest/gtest.h>

namespace trovane::cli {
namespace {

// Puts a program path in front, because `parse_cli` does not parse the first element; without it
// the subcommand itself would be skipped. `args` is taken by value, so the insertion never reaches
// the caller's list. With an empty list, `parse_cli` still gets one element.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/trovane");
  return parse_cli(args);
}

// For command lines that must parse. A stop is recorded as a test failure along with its error
// text, and `List{}` is returned only so that there is a value to compare. A rejected `list` row
// would match that value, so it is the recorded failure that makes the test fail.
CliCommand command(std::vector<std::string> args) {
  ParseOutcome o = parse(args);
  if (auto* stop = std::get_if<ParseStop>(&o)) {
    ADD_FAILURE() << "rejected: " << stop->err;
    return List{};
  }
  return std::get<Cli>(o).command;
}

// The mirror of `command`, for lines that must end in help, version or an error. `ADD_FAILURE`
// does not return by itself, unlike the `ASSERT_` macros, which cannot be used in a function that
// returns a value. The empty `ParseStop` returned after a failure has exit code 0.
ParseStop stop(std::vector<std::string> args) {
  ParseOutcome o = parse(args);
  if (!std::holds_alternative<ParseStop>(o)) {
    ADD_FAILURE() << "accepted";
    return {};
  }
  return std::get<ParseStop>(o);
}

TEST(ParseCli, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    CliCommand want;
  };
  // An option left out gives `std::nullopt`, while `-o ""` and `--output=` both give an empty
  // string, and the two must stay distinct. After `--`, `--to-dir=` is a plain argument. Repeated
  // providers keep their order and duplicates, and `a,b` is not split. Format `JSON` comes through
  // unchanged. Ports are read as decimal with an optional sign, so `010` is 10, not octal 8, and
  // `-0` is 0.
  const Case cases[] = {
      {{"list"}, List{}},
      {{"list", "--claude", "--opencode"}, List{.claude = true, .opencode = true}},
      {{"list", "--all", "--codex"}, List{.all = true, .codex = true}},
      {{"export", "claude", "s1"}, Export{"claude", "s1", std::nullopt, "both"}},
      {{"export", "claude", "s1", "-o", "", "--format", "JSON"}, Export{"claude", "s1", "", "JSON"}},
      {{"export", "claude", "s1", "--output="}, Export{"claude", "s1", "", "both"}},
      {{"import", "claude", "--", "--to-dir="}, Import{"claude", "--to-dir=", std::nullopt}},
      {{"export", "claude", "list", "--output=out/p", "-f", "vintu"}, Export{"claude", "list", "out/p", "vintu"}},
      {{"import", "codex", "x.vintu", "-t", "../dir"}, Import{"codex", "x.vintu", "../dir"}},
      {{"import", "codex", "abc"}, Import{"codex", "abc", std::nullopt}},
      {{"remove", "opencode", "ses_1"}, Remove{"opencode", "ses_1"}},
      {{"remove", "claude", "--", "-dash-id"}, Remove{"claude", "-dash-id"}},
      {{"rename", "claude", "s1", "a title, with blanks"}, Rename{"claude", "s1", "a title, with blanks"}},
      {{"switch"}, Switch{}},
      {{"switch", "--claude2codex"}, Switch{.claude2codex = true}},
      {{"switch", "--opencode2codex", "-s", "id", "--to-dir", "/t"},
       Switch{.opencode2codex = true, .session_id = "id", .to_dir = "/t"}},
      {{"find"}, Find{}},
      {{"find", "-p", "claude", "--provider", "codex", "-p", "claude"},
       Find{.provider = {"claude", "codex", "claude"}}},
      {{"find", "-p", "a,b"}, Find{.provider = {"a,b"}}},
      {{"find", "-d", "", "-s", "fix"}, Find{.dir = "", .session = "fix"}},
      {{"serve"}, Serve{3737, false}},
      {{"serve", "--port", "0", "--no-open"}, Serve{0, true}},
      {{"serve", "-p", "+80"}, Serve{80, false}},
      {{"serve", "--port=65535"}, Serve{65535, false}},
      {{"serve", "--port", "010"}, Serve{10, false}},
      {{"serve", "--port", "-0"}, Serve{0, false}},
  };
  for (const Case& c : cases) {
    // The joined line serves only as a label on failures, so that a failing row can be told from
    // its neighbours.
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // Compares the whole variant: the command type must match as well as its fields, including
    // those the row leaves at their defaults.
    EXPECT_EQ(command(c.args), c.want);
  }
}

TEST(ParseCli, RejectedCommandLinesGoToStandardErrorWithUsage) {
  // `message` may appear anywhere in the error text. `usage` is a prefix of the usage line, so a
  // row can leave out the tail it does not care about.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usage;
  };
  // Shortened names such as `--al` and `lis` are not completed. Flags take no value at all, not
  // even `true`. Port 65536 is a readable number outside the range, whereas the twenty-digit one
  // fails earlier as too large to read. `\xff` never occurs in UTF-8, and `\xc3` starts a two-byte
  // sequence that has no second byte; the `find` row shows that a later value of a repeated option
  // is checked too.
  const Case cases[] = {
      {{"nope"}, "nope", "Usage: trovane [OPTIONS] <COMMAND>"},
      {{"--"}, "a subcommand is required but one was not provided", "Usage: trovane "},
      {{"list", "--version"}, "--version", "Usage: trovane list [OPTIONS]"},
      {{"list", "-V"}, "-V", "Usage: trovane list"},
      {{"list", "--al"}, "--al", "Usage: trovane list"},
      {{"list", "--all", "--all"}, "'--all' cannot be used multiple times", "Usage: trovane list"},
      {{"list", "--all=false"}, "unexpected value 'false' for '--all' found", "Usage: trovane list"},
      {{"list", "--all=true"}, "unexpected value 'true' for '--all' found", "Usage: trovane list"},
      {{"list", "--all="}, "unexpected value '' for '--all' found", "Usage: trovane list"},
      {{"switch", "--claude2codex="}, "unexpected value '' for '--claude2codex' found", "Usage: trovane switch"},
      {{"serve", "--no-open=1"}, "'--no-open'", "Usage: trovane serve"},
      {{"lis"}, "lis", "Usage: trovane "},
      {{"list", "export"}, "export", "Usage: trovane list"},
      {{"remove", "claude"}, "<SESSION_ID>", "Usage: trovane remove [OPTIONS] <PROVIDER> <SESSION_ID>"},
      {{"rename", "a", "b", "c", "d"}, "d", "Usage: trovane rename [OPTIONS] <PROVIDER> <SESSION_ID> <NEW_TITLE>"},
      {{"export", "a", "b", "-o"}, "--output", "Usage: trovane export"},
      {{"export", "a", "b", "-o", "x", "-o", "y"}, "cannot be used multiple times", "Usage: trovane export"},
      {{"switch", "--claude2codex", "--codex2claude"},
       "--claude2codex excludes --codex2claude",
       "Usage: trovane switch"},
      {{"switch", "--codex2opencode", "--opencode2claude"}, "excludes", "Usage: trovane switch"},
      {{"find", "-p", "a", "b"}, "b", "Usage: trovane find"},
      {{"serve", "--port", "65536"}, "65536 is not in 0..=65535", "Usage: trovane serve"},
      {{"serve", "--port", "-1"}, "-1 is not in 0..=65535", "Usage: trovane serve"},
      {{"serve", "--port", "abc"}, "invalid value 'abc' for '--port <PORT>'", "Usage: trovane serve"},
      {{"serve", "--port", "0x50"}, "invalid digit", "Usage: trovane serve"},
      {{"serve", "--port", " 80"}, "invalid digit", "Usage: trovane serve"},
      {{"serve", "--port", "+-8"}, "invalid digit", "Usage: trovane serve"},
      {{"serve", "--port", ""}, "empty string", "Usage: trovane serve"},
      {{"serve", "--port", "99999999999999999999"}, "too large", "Usage: trovane serve"},
      {{"serve", "-p", "1", "-p", "2"}, "cannot be used multiple times", "Usage: trovane serve"},
      {{"remove", "claude", "bad\xff"}, "invalid UTF-8", "Usage: trovane remove"},
      {{"find", "-p", "ok", "-p", "\xc3"}, "invalid UTF-8", "Usage: trovane find"},
      {{"help", "nope"}, "nope", "Usage: trovane help"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ParseStop s = stop(c.args);
    EXPECT_EQ(s.exit_code, 2);
    EXPECT_EQ(s.out, "");
    EXPECT_TRUE(s.err.starts_with("error: ")) << s.err;
    EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    // The two newlines require an empty line between the message and the usage text.
    EXPECT_NE(s.err.find("\n\n" + c.usage), std::string::npos) << s.err;
  }
}

TEST(ParseCli, NoArgumentsPrintsHelpToStandardError) {
  ParseStop s = stop({});
  EXPECT_EQ(s.exit_code, 2);
  EXPECT_EQ(s.out, "");
  // The same text as `--help`, but on the error stream and with exit code 2, since no command was
  // given.
  EXPECT_EQ(s.err, stop({"--help"}).out);
}

TEST(ParseCli, VersionOnTheTopLevel) {
  for (const char* flag : {"--version", "-V"}) {
    ParseStop s = stop({flag});
    EXPECT_EQ(s.exit_code, 0);
    // The full output is compared, so a change of version number has to be made here too.
    EXPECT_EQ(s.out, "trovane 0.1.4\n");
    EXPECT_EQ(s.err, "");
  }
}

TEST(ParseCli, TopLevelHelpListsTheCommandsInOrder) {
  ParseStop s = stop({"-h"});
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_TRUE(
      s.out.starts_with("Convert, import, and export AI coding sessions\n\n"
                        "Usage: trovane [OPTIONS] <COMMAND>\n"));
  // Each search starts where the previous name was found, so a name listed out of order is not
  // found.
  std::size_t at = 0;
  for (const char* name : {"list", "export", "import", "remove", "rename", "switch", "find", "serve", "help"}) {
    // The newline, two spaces and trailing space tie the match to the start of a row, so a name
    // inside a description does not count.
    std::size_t found = s.out.find(std::string("\n  ") + name + " ", at);
    // Must stop the test here, or `npos` would become the next starting position.
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  EXPECT_NE(s.out.find("-V, --version"), std::string::npos);
  EXPECT_EQ(stop({"help"}).out, s.out);
}

TEST(ParseCli, SubcommandHelpShowsArgumentsValueNamesAndDefaults) {
  ParseStop by_flag = stop({"export", "--help"});
  EXPECT_EQ(by_flag.exit_code, 0);
  // Compared in full, so column widths count as well. The `-f` row carries its default twice, in
  // the description and in brackets. The `-o` row has no brackets because leaving it out parses to
  // no value.
  EXPECT_EQ(by_flag.out,
            "Export a session to file(s)\n"
            "\n"
            "Usage: trovane export [OPTIONS] <PROVIDER> <SESSION_ID>\n"
            "\n"
            "Arguments:\n"
            "  <PROVIDER>             Source provider ID\n"
            "  <SESSION_ID>           Session ID\n"
            "\n"
            "Options:\n"
            "  -o, --output <PREFIX>  Output filename prefix (default: SESSION_ID)\n"
            "  -f, --format <FORMAT>  Output format: json, vintu, both (default: both) [default: both]\n"
            "  -h, --help             Print help\n");
  EXPECT_EQ(stop({"help", "export"}).out, by_flag.out);
  // -h after the arguments works too, and version is not offered below the top level.
  EXPECT_EQ(stop({"export", "a", "b", "-h"}).out, by_flag.out);
  EXPECT_EQ(by_flag.out.find("--version"), std::string::npos);

  std::string serve = stop({"serve", "-h"}).out;
  // The bracketed port is the one a bare `serve` parses to.
  EXPECT_NE(serve.find("-p, --port <PORT>  Port to listen on [default: 3737]\n"), std::string::npos);
  // A flag without a short form is indented to line up with the long names above it.
  EXPECT_NE(serve.find("    --no-open      Don't auto-open browser\n"), std::string::npos);

  std::string sw = stop({"help", "switch"}).out;
  EXPECT_TRUE(sw.starts_with("Switch a session from one provider to another (one-shot)\n"));
  EXPECT_NE(sw.find("      --claude2codex     Migrate from Claude Code to Codex\n"), std::string::npos);
  EXPECT_NE(sw.find("  -s, --session-id <ID>  Source session ID"), std::string::npos);

  std::string find = stop({"find", "--help"}).out;
  EXPECT_NE(find.find("-p, --provider <PROVIDER>  Restrict to provider (can be used multiple times)"),
            std::string::npos);
}

}  // namespace
}  // namespace trovane::cli
