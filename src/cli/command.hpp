// The parsed command line as plain data: one variant per subcommand, each field read
// from the argument of the same id. Main dispatches on it; nothing here knows the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trovane::cli {

// The defaults of `export --format` and `serve --port`, here once for the parser, its
// help and these records.
inline constexpr const char* kDefaultFormat = "both";
inline constexpr std::uint16_t kDefaultPort = 3737;

struct List {
  bool all = false;
  bool claude = false;
  bool codex = false;
  bool opencode = false;
  friend bool operator==(const List&, const List&) = default;
};

struct Export {
  std::string provider;
  std::string session_id;
  std::optional<std::string> output;
  std::string format = kDefaultFormat;
  friend bool operator==(const Export&, const Export&) = default;
};

struct Import {
  std::string provider;
  std::string file_or_id;
  std::optional<std::string> to_dir;
  friend bool operator==(const Import&, const Import&) = default;
};

struct Remove {
  std::string provider;
  std::string session_id;
  friend bool operator==(const Remove&, const Remove&) = default;
};

struct Rename {
  std::string provider;
  std::string session_id;
  std::string new_title;
  friend bool operator==(const Rename&, const Rename&) = default;
};

struct Switch {
  bool claude2codex = false;
  bool codex2claude = false;
  bool claude2opencode = false;
  bool codex2opencode = false;
  bool opencode2claude = false;
  bool opencode2codex = false;
  std::optional<std::string> session_id;
  std::optional<std::string> to_dir;
  friend bool operator==(const Switch&, const Switch&) = default;
};

struct Find {
  std::optional<std::string> dir;
  std::optional<std::string> session;
  std::vector<std::string> provider;  // every --provider value, in command-line order
  friend bool operator==(const Find&, const Find&) = default;
};

struct Serve {
  std::uint16_t port = kDefaultPort;
  bool no_open = false;
  friend bool operator==(const Serve&, const Serve&) = default;
};

using CliCommand = std::variant<List, Export, Import, Remove, Rename, Switch, Find, Serve>;

struct Cli {
  CliCommand command;
  friend bool operator==(const Cli&, const Cli&) = default;
};

}  // namespace trovane::cli
