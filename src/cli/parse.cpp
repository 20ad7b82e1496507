// The command-line definition (eight subcommands and a `help` command), its help and
// error rendering, and the step that turns the parser's results into a `Cli`.
//
// This is the only file that includes the parser library. Options are declared without
// bound variables and read back as raw texts, so no value goes through the library's
// own number conversion (which would take "0x50" as 80 and "010" as 8).
#include "cli/parse.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/text.hpp"
#include "platform/version.hpp"

namespace trovane::cli {
namespace {

constexpr const char* kName = "trovane";
constexpr const char* kAbout = "Convert, import, and export AI coding sessions";
constexpr const char* kHelpCommand = "help";
// Serves as the group of the direction flags and so as the title of their section in the help of
// `switch`.
constexpr const char* kDirectionGroup = "Direction (at most one)";
// render_help compares this with each option's group to find the section that the help and version
// flags join.
constexpr const char* kOptionsGroup = "Options";

// A command line that the definition does not accept: the message and the command
// whose usage line goes with it.
struct Rejection {
  std::string message;
  // Not owned: it points into the Definition, which parse_cli keeps alive until the message is
  // rendered.
  const CLI::App* where;
};

// ---- definition --------------------------------------------------------------

CLI::Option* text_option(CLI::App& app, const std::string& names, const std::string& value_name,
                         const std::string& help) {
  // expected(1) makes each occurrence take one value. The type name matters beyond the help:
  // refuse_flag_values and split_empty_values tell value options from flags by whether it is
  // empty.
  return app.add_option(names, help)->type_name(value_name)->expected(1);
}

CLI::Option* positional(CLI::App& app, const std::string& value_name, const std::string& help,
                        bool required = true) {
  // A name without dashes makes the parser treat the option as positional. Those marked required
  // appear in angle brackets in the usage line, the others in square brackets.
  CLI::Option* opt = app.add_option(value_name, help)->type_name(value_name)->expected(1);
  if (required) opt->required();
  return opt;
}

CLI::Option* flag(CLI::App& app, const std::string& name, const std::string& help) {
  // No type name is set, which marks the option as one without a value for the checks on raw
  // arguments below.
  return app.add_flag(name)->description(help);
}

CLI::App* subcommand(CLI::App& app, const std::string& name, const std::string& about) {
  CLI::App* sub = app.add_subcommand(name, about);
  // Each subcommand has its own help flag, so `trovane list --help` stops the parser inside `list`
  // and prints that help.
  sub->set_help_flag("-h,--help", "Print help");
  // A word that fits no option or positional is an error instead of being ignored.
  sub->allow_extras(false);
  return sub;
}

// The options of each subcommand as the definition made them. The conversion reads
// the parse result through these, so no option or subcommand name is written twice.
struct ListArgs {
  CLI::App* app;
  CLI::Option *all, *claude, *codex, *opencode;
};
struct ExportArgs {
  CLI::App* app;
  CLI::Option *provider, *session_id, *output, *format;
};
struct ImportArgs {
  CLI::App* app;
  CLI::Option *provider, *file_or_id, *to_dir;
};
struct RemoveArgs {
  CLI::App* app;
  CLI::Option *provider, *session_id;
};
struct RenameArgs {
  CLI::App* app;
  CLI::Option *provider, *session_id, *new_title;
};
struct SwitchArgs {
  CLI::App* app;
  CLI::Option *claude2codex, *codex2claude, *claude2opencode, *codex2opencode, *opencode2claude, *opencode2codex,
      *session_id, *to_dir;
};
struct FindArgs {
  CLI::App* app;
  CLI::Option *dir, *session, *provider;
};
struct ServeArgs {
  CLI::App* app;
  CLI::Option *port, *no_open;
};
struct HelpArgs {
  CLI::App* app;
  CLI::Option* command;
};

struct Definition {
  // Owns every object the other members point to. Behind a unique_ptr the App keeps its address
  // when the Definition is moved, so those raw pointers stay valid.
  std::unique_ptr<CLI::App> app;
  ListArgs list;
  ExportArgs export_;
  ImportArgs import;
  RemoveArgs remove;
  RenameArgs rename;
  SwitchArgs switch_;
  FindArgs find;
  ServeArgs serve;
  HelpArgs help;
};

void add_subcommands(Definition& d) {
  CLI::App& app = *d.app;
  CLI::App* list = subcommand(app, "list", "List sessions (default: current workspace only)");
  // Values in braces are evaluated from left to right, so the options are registered, and listed
  // in the help, in the order written here. That order must also match the fields of ListArgs,
  // whose pointers all have one type.
  d.list = {list, flag(*list, "--all", "Show all sessions across all workspaces"),
            flag(*list, "--claude", "Filter to Claude Code sessions"),
            flag(*list, "--codex", "Filter to Codex sessions"),
            flag(*list, "--opencode", "Filter to OpenCode sessions")};

  CLI::App* exp = subcommand(app, "export", "Export a session to file(s)");
  // default_str only feeds the "[default: ...]" of the help. The value itself comes from convert,
  // because an option that was not given has no results.
  d.export_ = {exp, positional(*exp, "PROVIDER", "Source provider ID"),
               positional(*exp, "SESSION_ID", "Session ID"),
               text_option(*exp, "-o,--output", "PREFIX", "Output filename prefix (default: SESSION_ID)"),
               text_option(*exp, "-f,--format", "FORMAT", "Output format: json, vintu, both (default: both)")
                   ->default_str(kDefaultFormat)};

  CLI::App* imp = subcommand(app, "import", "Import a session into a target tool directory");
  d.import = {imp, positional(*imp, "PROVIDER", "Target provider ID"),
              positional(*imp, "FILE_OR_ID", "Path to .vintu/.json file, or session ID for re-export"),
              text_option(*imp, "-t,--to-dir", "DIR", "Target project directory (default: current directory)")};

  CLI::App* rem = subcommand(app, "remove", "Remove a session");
  d.remove = {rem, positional(*rem, "PROVIDER", "Provider ID"),
              positional(*rem, "SESSION_ID", "Session ID to remove")};

  CLI::App* ren = subcommand(app, "rename", "Rename a session");
  d.rename = {ren, positional(*ren, "PROVIDER", "Provider ID"),
              positional(*ren, "SESSION_ID", "Session ID to rename"), positional(*ren, "NEW_TITLE", "New title")};

  CLI::App* sw = subcommand(app, "switch", "Switch a session from one provider to another (one-shot)");
  std::vector<CLI::Option*> direction_flags;
  auto direction = [&](const std::string& name, const std::string& help) {
    CLI::Option* opt = flag(*sw, name, help)->group(kDirectionGroup);
    // Every pair excludes each other, so a second direction is a conflict error.
    for (CLI::Option* earlier : direction_flags) opt->excludes(earlier);
    // Added after the loop, so a flag never excludes itself. Each flag is tied to those before it:
    // 0 + 1 + 2 + 3 + 4 + 5 = 15 pairs for the six.
    direction_flags.push_back(opt);
    return opt;
  };
  d.switch_.app = sw;
  d.switch_.claude2codex = direction("--claude2codex", "Migrate from Claude Code to Codex");
  d.switch_.codex2claude = direction("--codex2claude", "Migrate from Codex to Claude Code");
  d.switch_.claude2opencode = direction("--claude2opencode", "Migrate from Claude Code to OpenCode");
  d.switch_.codex2opencode = direction("--codex2opencode", "Migrate from Codex to OpenCode");
  d.switch_.opencode2claude = direction("--opencode2claude", "Migrate from OpenCode to Claude Code");
  d.switch_.opencode2codex = direction("--opencode2codex", "Migrate from OpenCode to Codex");
  // No default_str here: an absent id stays absent through the conversion.
  d.switch_.session_id =
      text_option(*sw, "-s,--session-id", "ID",
                  "Source session ID (if omitted, uses the most recent session in current workspace)");
  d.switch_.to_dir =
      text_option(*sw, "-t,--to-dir", "DIR", "Target project directory (default: current directory)");

  CLI::App* find = subcommand(app, "find", "Find sessions by directory, title, or ID pattern");
  d.find = {find, text_option(*find, "-d,--dir", "DIR", "Filter by project directory path (fuzzy match)"),
            text_option(*find, "-s,--session", "PATTERN", "Filter by session ID or title pattern (fuzzy match)"),
            // One value per occurrence (the library's list options would otherwise
            // swallow every following word), all occurrences kept in order.
            text_option(*find, "-p,--provider", "PROVIDER", "Restrict to provider (can be used multiple times)")
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)};

  CLI::App* serve = subcommand(app, "serve", "Start the web UI server");
  d.serve = {
      serve,
      text_option(*serve, "-p,--port", "PORT", "Port to listen on")->default_str(std::to_string(kDefaultPort)),
      flag(*serve, "--no-open", "Don't auto-open browser")};
}

Definition cli_command() {
  Definition d;
  d.app = std::make_unique<CLI::App>(kAbout, kName);
  CLI::App& app = *d.app;
  // Every occurrence is kept so that the conversion step can refuse a repeated flag or
  // single-value option with one message; a flag takes no value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Both defaults must be set before add_subcommands, because a subcommand copies its parent's
  // option defaults at the moment it is created.
  app.option_defaults()->disable_flag_override(true);
  app.set_help_flag("-h,--help", "Print help");
  // This text comes back as the what() of the version exception in parse_cli.
  app.set_version_flag("-V,--version", std::string(kName) + " " + std::string(platform::program_version()),
                       "Print version");
  // At most one subcommand. Not requiring one inside the library keeps its real error
  // for an unknown subcommand; a missing one is reported after parsing.
  app.require_subcommand(0, 1);
  app.allow_extras(false);
  add_subcommands(d);
  // Added last, so it closes the list of commands. Its pointer lets parse_cli recognize it before
  // the conversion, which has no branch for it.
  CLI::App* help = subcommand(app, kHelpCommand, "Print this message or the help of the given subcommand");
  d.help = {help, positional(*help, "COMMAND", "The subcommand whose help to print", false)};
  return d;
}

// ---- help and usage ------------------------------------------------------------

std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  // Walks up to the root and puts each name in front: `list` gives "trovane list".
  for (const CLI::App* p = app.get_parent(); p != nullptr; p = p->get_parent()) path = p->get_name() + " " + path;
  return path;
}

std::vector<const CLI::App*> visible_subcommands(const CLI::App& app) {
  // With a filter the library goes through all defined subcommands; without one, as in innermost
  // and parse_cli, it returns those found on the command line. Nameless ones are the library's
  // option groups, not commands.
  return app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); });
}

// For `rename` this gives "Usage: trovane rename [OPTIONS] <PROVIDER> <SESSION_ID> <NEW_TITLE>",
// for `help` it ends in "[COMMAND]", and for the program itself in "<COMMAND>".
std::string usage_line(const CLI::App& app) {
  std::string line = "Usage: " + command_path(app);
  if (!app.get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty()) line += " [OPTIONS]";
  for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->get_positional(); }))
    line += o->get_required() ? " <" + o->get_name() + ">" : " [" + o->get_name() + "]";
  if (!visible_subcommands(app).empty()) line += " <COMMAND>";
  return line + "\n";
}

std::string option_label(const CLI::Option& opt) {
  if (opt.get_positional()) return "<" + opt.get_name() + ">";
  std::string label;
  const auto& shorts = opt.get_snames();
  // Four blanks are as wide as "-o, ", so long names line up whether or not there is a short one.
  label += shorts.empty() ? "    " : "-" + shorts.front() + ", ";
  for (std::size_t i = 0; i < opt.get_lnames().size(); ++i) label += (i ? ", --" : "--") + opt.get_lnames()[i];
  if (!opt.get_type_name().empty()) label += " <" + opt.get_type_name() + ">";
  return label;
}

// "--port <PORT>": how an error names an option.
std::string long_form(const CLI::Option& opt) {
  // A positional or an option with only a short name has no long form, so the help label stands
  // in.
  if (opt.get_positional() || opt.get_lnames().empty()) return option_label(opt);
  std::string form = "--" + opt.get_lnames().front();
  if (!opt.get_type_name().empty()) form += " <" + opt.get_type_name() + ">";
  return form;
}

std::string option_help(const CLI::Option& opt) {
  std::string help = opt.get_description();
  if (!opt.get_default_str().empty()) help += " [default: " + opt.get_default_str() + "]";
  return help;
}

struct HelpRow {
  std::string left;
  std::string right;
};

// The title doubles as the key by which render_help finds the section of an option group.
struct HelpSection {
  std::string title;
  std::vector<HelpRow> rows;
};

// Help lines stay within this many columns; a long description continues below itself.
constexpr std::size_t kHelpWidth = 100;

// The first line gets no indent, because the caller has already written up to that column; only
// continuation lines are indented.
std::string wrap(const std::string& text, std::size_t indent) {
  // Very wide labels still leave 20 columns: indent 30 gives room 70, indent 85 gives 20 and lets
  // lines run past the width.
  const std::size_t room = kHelpWidth > indent + 20 ? kHelpWidth - indent : 20;
  std::string out;
  std::size_t line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - at;
    // The 1 is the blank before the word: with room 70 and 65 used, a word of 4 fits and one of 5
    // moves down. Without the test for line > 0, a word longer than the room would put an empty
    // line before itself.
    if (line > 0 && line + 1 + word > room) {
      out += "\n" + std::string(indent, ' ');
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out.append(text, at, word);
    line += word;
    at = end + 1;
  }
  return out;
}

void render_sections(std::string& out, const std::vector<HelpSection>& sections) {
  // One width for all sections, so descriptions start in the same column throughout the help.
  std::size_t width = 0;
  for (const auto& s : sections)
    for (const auto& r : s.rows) width = std::max(width, r.left.size());
  for (const auto& s : sections) {
    // render_help adds "Commands" and "Arguments" unconditionally; a section without rows is
    // dropped here, title included.
    if (s.rows.empty()) continue;
    out += "\n" + s.title + ":\n";
    for (const auto& r : s.rows) {
      out += "  " + r.left;
      if (!r.right.empty()) {
        // The indent of width + 4 is the two leading blanks, the widest label and a gap of two.
        // With width 20 and a label of 5, 17 blanks follow, and the text starts after 2 + 5 + 17 =
        // 24 columns.
        out += std::string(width - r.left.size() + 2, ' ');
        out += wrap(r.right, width + 4);
      }
      out += "\n";
    }
  }
}

std::string render_help(const CLI::App& app) {
  std::string out = app.get_description() + "\n\n" + usage_line(app);

  std::vector<HelpSection> sections;
  HelpSection commands{"Commands", {}};
  for (const CLI::App* sub : visible_subcommands(app))
    commands.rows.push_back({sub->get_name(), sub->get_description()});
  sections.push_back(std::move(commands));

  HelpSection arguments{"Arguments", {}};
  for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->get_positional(); }))
    arguments.rows.push_back({option_label(*o), option_help(*o)});
  sections.push_back(std::move(arguments));

  // Option groups in the order first seen; the help and version flags close the list.
  for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
    // Held back here and added after the loop, so that they end the options section.
    if (o == app.get_help_ptr() || o == app.get_version_ptr()) continue;
    auto it = std::find_if(sections.begin(), sections.end(),
                           [&](const HelpSection& s) { return s.title == o->get_group(); });
    if (it == sections.end()) {
      sections.push_back({o->get_group(), {}});
      // push_back may move the vector's storage, so the iterator is taken anew.
      it = sections.end() - 1;
    }
    it->rows.push_back({option_label(*o), option_help(*o)});
  }
  // Searched only after the loop, since each section added there could have invalidated an earlier
  // iterator.
  auto options = std::find_if(sections.begin(), sections.end(),
                              [](const HelpSection& s) { return s.title == kOptionsGroup; });
  // A subcommand without options of its own, such as `remove`, has no such section yet, but its
  // help flag needs one.
  if (options == sections.end()) {
    sections.push_back({kOptionsGroup, {}});
    options = sections.end() - 1;
  }
  // Subcommands have no version flag, so that pointer is null for them.
  for (const CLI::Option* o : {app.get_help_ptr(), app.get_version_ptr()})
    if (o != nullptr) options->rows.push_back({option_label(*o), option_help(*o)});

  render_sections(out, sections);
  return out;
}

std::string render_rejection(const Rejection& r) {
  // The library starts its messages with a capital ("The following argument ...");
  // a leading name in capitals ("SESSION_ID is required") stays as it is.
  std::string message = r.message;
  // The casts matter because the character functions are undefined for negative values, which
  // bytes of non-ASCII text can be.
  if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
      std::islower(static_cast<unsigned char>(message[1])))
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  // `where` decides both the usage line and the hint: an error inside `list` ends with "try
  // 'trovane list --help'."
  return "error: " + message + "\n\n" + usage_line(*r.where) + "\nFor more information, try '" +
         command_path(*r.where) + " --help'.\n";
}

// The innermost subcommand the parser had entered when it stopped.
const CLI::App* innermost(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    // Without a filter this returns the subcommands actually parsed. The definition allows at most
    // one, so the first is the only one.
    auto chosen = at->get_subcommands();
    if (chosen.empty()) return at;
    at = chosen.front();
  }
}

// The library names a missing positional only as "NAME is required"; say which
// arguments are missing the way the usage line writes them.
std::optional<std::string> missing_positional_message(const CLI::App& app) {
  // `rename` with just a provider yields "<SESSION_ID> <NEW_TITLE>".
  std::string missing;
  for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->get_positional(); }))
    if (o->get_required() && o->count() == 0) missing += (missing.empty() ? "" : " ") + option_label(*o);
  // Nothing missing means the library required something else, and the caller falls back to the
  // library's own text.
  if (missing.empty()) return std::nullopt;
  return "the following required arguments were not provided: " + missing;
}

// ---- conversion ---------------------------------------------------------------

class Reader {
 public:
  // The subcommand is kept for the errors only; values are read through the option pointers.
  explicit Reader(const CLI::App& sub) : sub_(sub) {}

  bool flag(const CLI::Option* opt) const { return once(opt) > 0; }

  std::optional<std::string> optional_text(const CLI::Option* opt) const {
    // Absent and empty differ: no --output gives nullopt, while "--output=" gives an empty text.
    if (once(opt) == 0) return std::nullopt;
    return checked(opt, opt->results().front());
  }

  // A required field: the parser enforces it already; a missing value still gets its
  // own message rather than an empty text. The field's id is the positional's name in
  // lower case ("SESSION_ID" gives "session_id").
  std::string text(const CLI::Option* opt) const {
    auto value = optional_text(opt);
    if (!value) {
      std::string id = opt->get_name();
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      throw Rejection{"the following required argument was not provided: " + id, &sub_};
    }
    return *value;
  }

  std::vector<std::string> texts(const CLI::Option* opt) const {
    std::vector<std::string> values;
    // No check for repeats, since this reads the one option that may be given several times. The
    // order of the command line is kept, and an option never given yields an empty list.
    for (const std::string& v : opt->results()) values.push_back(checked(opt, v));
    return values;
  }

  std::uint16_t port(const CLI::Option* opt, std::uint16_t fallback) const {
    auto value = optional_text(opt);
    if (!value) return fallback;
    std::string label = "'" + long_form(*opt) + "'";
    // Returns the Rejection instead of throwing it, so that each `throw` stays visible where the
    // check fails.
    auto fail = [&](const std::string& why) -> Rejection {
      return Rejection{"invalid value '" + *value + "' for " + label + ": " + why, &sub_};
    };
    // A signed 64-bit decimal integer: one optional sign, then decimal digits only.
    std::string_view digits = *value;
    // Drops the sign for the digit check only; the conversion below works on the full value.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Catches "", "+" and "-", so value->front() further down has a character to read.
    if (digits.empty()) throw fail("cannot parse integer from empty string");
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw fail("invalid digit found in string");
    // from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    std::string_view number = value->front() == '+' ? std::string_view(*value).substr(1) : *value;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The digits are known to be good here, so only the size can be wrong, and the sign tells in
    // which direction.
    if (ec == std::errc::result_out_of_range)
      throw fail(value->front() == '-' ? "number too small to fit in target type"
                                       : "number too large to fit in target type");
    if (ec != std::errc() || end != number.data() + number.size()) throw fail("invalid digit found in string");
    // Reading into 64 bits first lets the message show the number: "70000" gives "70000 is not in
    // 0..=65535", and "-1" is refused here too. "010" is read as decimal 10.
    if (n < 0 || n > 65535) throw fail(std::to_string(n) + " is not in 0..=65535");
    return static_cast<std::uint16_t>(n);
  }

 private:
  // No flag or single-value option of ours may be given twice.
  std::size_t once(const CLI::Option* opt) const {
    // The definition keeps all occurrences, so count() shows a repeat that a policy of taking the
    // last value would hide.
    if (opt->count() > 1)
      throw Rejection{"the argument '" + long_form(*opt) + "' cannot be used multiple times", &sub_};
    return opt->count();
  }

  std::string checked(const CLI::Option* opt, const std::string& value) const {
    // Arguments can hold any bytes on some platforms. The message names the option and leaves the
    // unreadable value out.
    if (!text::is_valid_utf8(value))
      throw Rejection{"invalid UTF-8 was detected in the value of " + option_label(*opt), &sub_};
    return value;
  }

  const CLI::App& sub_;
};

CliCommand convert(const Definition& d, const CLI::App& sub) {
  Reader r(sub);
  // Subcommands are told apart by address, so renaming one in the definition needs no change here.
  if (&sub == d.list.app) {
    const ListArgs& a = d.list;
    // The values fill List by position, and all are bool, so a swapped pair would still compile.
    // The same holds for the six directions of Switch.
    return List{r.flag(a.all), r.flag(a.claude), r.flag(a.codex), r.flag(a.opencode)};
  }
  if (&sub == d.export_.app) {
    const ExportArgs& a = d.export_;
    // This is where the default format takes effect when --format is absent.
    return Export{r.text(a.provider), r.text(a.session_id), r.optional_text(a.output),
                  r.optional_text(a.format).value_or(kDefaultFormat)};
  }
  if (&sub == d.import.app) {
    const ImportArgs& a = d.import;
    return Import{r.text(a.provider), r.text(a.file_or_id), r.optional_text(a.to_dir)};
  }
  if (&sub == d.remove.app) return Remove{r.text(d.remove.provider), r.text(d.remove.session_id)};
  if (&sub == d.rename.app) {
    const RenameArgs& a = d.rename;
    return Rename{r.text(a.provider), r.text(a.session_id), r.text(a.new_title)};
  }
  if (&sub == d.switch_.app) {
    const SwitchArgs& a = d.switch_;
    return Switch{r.flag(a.claude2codex),        r.flag(a.codex2claude),    r.flag(a.claude2opencode),
                  r.flag(a.codex2opencode),      r.flag(a.opencode2claude), r.flag(a.opencode2codex),
                  r.optional_text(a.session_id), r.optional_text(a.to_dir)};
  }
  if (&sub == d.find.app) {
    const FindArgs& a = d.find;
    return Find{r.optional_text(a.dir), r.optional_text(a.session), r.texts(a.provider)};
  }
  if (&sub == d.serve.app) return Serve{r.port(d.serve.port, kDefaultPort), r.flag(d.serve.no_open)};
  // Reached only by a subcommand that was defined but given no branch above; `help` is handled
  // before the conversion.
  throw Rejection{"the subcommand '" + sub.get_name() + "' wasn't recognized", sub.get_parent()};
}

// `help` alone prints the program's help; `help NAME` that of the subcommand NAME.
ParseStop help_command(const Definition& d) {
  const CLI::Option* target = d.help.command;
  // Help that was asked for goes to standard output with exit code 0, unlike the help printed when
  // no arguments are given.
  if (target->count() == 0) return ParseStop{0, render_help(*d.app), {}};
  const std::string& name = target->results().front();
  for (const CLI::App* sub : visible_subcommands(*d.app))
    if (sub->get_name() == name) return ParseStop{0, render_help(*sub), {}};
  // The usage line shown with this error is that of `help` itself.
  throw Rejection{"unrecognized subcommand '" + name + "'", d.help.app};
}

// A flag takes no value: "--all=true", "--all=" and "--all=false" are all refused,
// whatever the library would make of them.
void refuse_flag_values(const CLI::App& app, const std::vector<std::string>& args) {
  if (args.size() < 2) return;
  const CLI::App* sub = nullptr;
  // Only the first word is looked at, because the program's own options, help and version, end the
  // run by themselves. If it names no subcommand, the parser reports it.
  for (const CLI::App* s : visible_subcommands(app))
    if (s->get_name() == args[1]) sub = s;
  if (sub == nullptr) return;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" the words are positional, so a title such as "--all=x" is allowed there.
    if (arg == "--") return;
    if (!arg.starts_with("--")) continue;
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    // In "--all=true" the sign is at index 5, so 3 characters from index 2 give "all".
    const std::string name = arg.substr(2, eq - 2);
    for (const CLI::Option* o : sub->get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
      // Options with a type name take a value, so "--output=x" passes.
      if (!o->get_type_name().empty()) continue;
      const auto& names = o->get_lnames();
      if (std::find(names.begin(), names.end(), name) == names.end()) continue;
      throw Rejection{
          "unexpected value '" + arg.substr(eq + 1) + "' for '--" + name + "' found; no more were expected", sub};
    }
  }
}

// The library refuses "--name=" with nothing after the sign, though an empty value is a
// value; such an argument is handed on as the option and a separate empty argument.
std::vector<std::string> split_empty_values(const CLI::App& app, std::vector<std::string> args) {
  // Holds forms such as "--output=" from every subcommand. Only an argument equal to one of them
  // is split, so "--output=x" reaches the parser unchanged.
  std::vector<std::string> value_options;
  for (const CLI::App* sub : visible_subcommands(app))
    for (const CLI::Option* o : sub->get_options([](const CLI::Option* o) { return o->nonpositional(); }))
      if (!o->get_type_name().empty())
        for (const std::string& name : o->get_lnames()) value_options.push_back("--" + name + "=");
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i] == "--") {
      // From "--" on, everything is copied as it is, because a positional may look like an option.
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (i > 0 && std::find(value_options.begin(), value_options.end(), args[i]) != value_options.end()) {
      // "--output=" becomes "--output" followed by an empty argument. Leaving out the second would
      // make the option take the next word as its value.
      out.push_back(args[i].substr(0, args[i].size() - 1));
      out.emplace_back();
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

}  // namespace

ParseOutcome parse_cli(const std::vector<std::string>& args) {
  // Must outlive both try blocks, because a caught Rejection still points to one of its Apps.
  const Definition definition = cli_command();
  const std::unique_ptr<CLI::App>& app = definition.app;
  // A bare call is a usage error: the help goes to the error stream with exit code 2.
  if (args.size() <= 1) return ParseStop{2, {}, render_help(*app)};

  // argv holds pointers into these strings, so `words` must stay alive and unchanged until the
  // parse is over.
  const std::vector<std::string> words = split_empty_values(*app, args);
  std::vector<const char*> argv;
  argv.reserve(words.size());
  for (const std::string& a : words) argv.push_back(a.c_str());

  try {
    // Runs on the arguments as typed and before the parser, so its message comes ahead of any the
    // library would give.
    refuse_flag_values(*app, args);
    try {
      app->parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
      // The help, version and required exceptions all derive from ParseError, so their handlers
      // have to stand before the general one.
      return ParseStop{0, render_help(*innermost(*app)), {}};
    } catch (const CLI::CallForAllHelp&) {
      return ParseStop{0, render_help(*innermost(*app)), {}};
    } catch (const CLI::CallForVersion& e) {
      return ParseStop{0, std::string(e.what()) + "\n", {}};
    } catch (const CLI::RequiredError& e) {
      // Throwing from this handler leaves the inner try, and the outer one renders the Rejection
      // like those of the flag check and the conversion.
      throw Rejection{missing_positional_message(*innermost(*app)).value_or(e.what()), innermost(*app)};
    } catch (const CLI::ParseError& e) {
      throw Rejection{e.what(), innermost(*app)};
    }
    auto chosen = app->get_subcommands();
    // The definition lets zero subcommands through, so this case, "trovane --" for example, is
    // caught here.
    if (chosen.empty()) throw Rejection{"a subcommand is required but one was not provided", app.get()};
    if (chosen.front() == definition.help.app) return help_command(definition);
    return Cli{convert(definition, *chosen.front())};
  } catch (const Rejection& r) {
    // Every refusal ends here: nothing for standard output, the message for the error stream, exit
    // code 2.
    return ParseStop{2, {}, render_rejection(r)};
  }
}

}  // namespace trovane::cli
