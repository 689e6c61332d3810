// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/command_line.h"

#include <optional>
#include <string_view>

#ifndef NIBBLEWIRE_VERSION
#error "the build defines NIBBLEWIRE_VERSION from the project's version"
#endif

namespace nibblewire {
namespace {

// Limits an option to one server. A PrinterOnly option given to nibblewire-virtual is not found at
// all, so --check there ends as "unknown option --check", and the help text leaves it out.
enum class Programs { Both, PrinterOnly };

// One row drives both the parser and the help text. The apply functions capture nothing, so they
// convert to plain function pointers and the table can be constexpr. For a flag, apply receives
// nullptr as its value and must not read it.
struct OptionRule {
  std::string_view name;   // after the "--"
  const char* value_name;  // nullptr: a flag that takes no value
  Programs programs;
  const char* help;
  void (*apply)(CommandLine& line, const char* value);
};

// Every option of both servers. A value follows as the next word or after
// "=": --root DIR, --root=DIR.
constexpr OptionRule kOptions[] = {
    {"root", "DIR", Programs::Both, "serve DIR as drive C (default: the current directory)",
     [](CommandLine& line, const char* value) { line.root = value; }},
    {"scratch", "DIR", Programs::Both,
     "keep the scratch tape in DIR (default: TEMP in the served folder, or a private directory when it is read-only)",
     [](CommandLine& line, const char* value) { line.scratch = value; }},
    {"rom", "FILE", Programs::Both,
     "run tapes with their own loaders on a 48K with this 16K ROM (default: OpenSE BASIC)",
     [](CommandLine& line, const char* value) { line.rom = value; }},
    {"check", nullptr, Programs::PrinterOnly,
     "print what stands between nibblewire and the port, and end (0: it can be reached)",
     [](CommandLine& line, const char*) { line.action = CommandLineAction::Check; }},
    {"system-root", "DIR", Programs::PrinterOnly, "with --check: read /sys, /proc, /dev, /etc below DIR; open nothing",
     [](CommandLine& line, const char* value) { line.system_root = value; }},
    {"loopback", nullptr, Programs::PrinterOnly,
     "with --check: test the five lines each way through a loopback plug on the port",
     [](CommandLine& line, const char*) { line.loopback = true; }},
    {"verbose", nullptr, Programs::Both, "write one line per request on standard error",
     [](CommandLine& line, const char*) { line.verbose = true; }},
    {"help", nullptr, Programs::Both, "show this text and end",
     [](CommandLine& line, const char*) { line.action = CommandLineAction::Help; }},
    {"version", nullptr, Programs::Both, "show the version and end",
     [](CommandLine& line, const char*) { line.action = CommandLineAction::Version; }},
};

bool Offers(const OptionRule& rule, ServerProgram program) {
  return rule.programs == Programs::Both || program == ServerProgram::Printer;
}

// Names match exactly, with no abbreviations: "verb" does not find "verbose". The pointer returned
// leads into the static table, so it stays valid.
const OptionRule* FindOption(std::string_view name, ServerProgram program) {
  for (const OptionRule& rule : kOptions) {
    if (rule.name == name && Offers(rule, program)) return &rule;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so whatever earlier words had set is dropped and only action
// and error carry meaning.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLineAction::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

const char* ProgramName(ServerProgram program) {
  return program == ServerProgram::Printer ? "nibblewire" : "nibblewire-virtual";
}

// Applies each option as it is met, so a repeated one keeps its last value. Rules between options
// wait until the loop is over, which lets --loopback stand before --check. A malformed option
// returns at once, even after --help.
CommandLine ParseCommandLine(ServerProgram program, int argc, char** argv) {
  CommandLine line;
  bool only_positional = false;
  int positional = 0;
  // Kept apart from line.action because a later --check overwrites that field. Of --help and
  // --version, the later one wins.
  std::optional<CommandLineAction> ending;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A single dash makes no option: "-" and "-v" are positional, as is an empty word.
    if (only_positional || word.size() < 2 || word.substr(0, 2) != "--") {
      // For nibblewire-virtual, "CABLE 3 x" gives the cable, then the port, and leaves x to be
      // ignored; nibblewire takes its port from the first word.
      if (program == ServerProgram::Virtual && positional == 0) {
        line.cable = argv[i];
      } else if (positional == (program == ServerProgram::Virtual ? 1 : 0)) {
        line.port_argument = argv[i];
      } else {
        line.ignored.emplace_back(argv[i]);
      }
      ++positional;
      continue;
    }
    // Only the first bare "--" gets here; a second one is positional by then.
    if (word == "--") {
      only_positional = true;
      continue;
    }
    // The first "=" splits the word, so --root=a=b gives the name root and the value a=b. The word
    // starts with "--", so equals is at least 2 and the subtraction below cannot wrap.
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
    const OptionRule* rule = FindOption(name, program);
    if (!rule) return UsageError("unknown option --" + std::string(name));
    const char* value = nullptr;
    if (rule->value_name) {
      if (equals != std::string_view::npos) {
        value = argv[i] + equals + 1;
      } else if (i + 1 < argc) {
        // Advancing i consumes the value, which the loop would otherwise read as a word of its
        // own. It is taken as it stands, even when it begins with "--".
        value = argv[++i];
      } else {
        return UsageError("--" + std::string(name) + " needs a " + rule->value_name);
      }
    } else if (equals != std::string_view::npos) {
      return UsageError("--" + std::string(name) + " takes no value");
    }
    rule->apply(line, value);
    if (line.action == CommandLineAction::Help || line.action == CommandLineAction::Version) ending = line.action;
  }
  // --help and --version win over whatever else the line asks for.
  if (ending) {
    // Returns before the checks below, so nibblewire-virtual --help needs no cable file.
    line.action = *ending;
    return line;
  }
  if (program == ServerProgram::Virtual && positional == 0) return UsageError("the cable file is missing");
  if (!line.system_root.empty() && line.action != CommandLineAction::Check) {
    return UsageError("--system-root goes with --check");
  }
  if (line.loopback && line.action != CommandLineAction::Check) return UsageError("--loopback goes with --check");
  if (line.loopback && !line.system_root.empty()) {
    return UsageError("--loopback tests the real port, --system-root opens nothing: not both");
  }
  return line;
}

std::string IgnoredWordsWarning(ServerProgram program, const CommandLine& line) {
  if (line.ignored.empty()) return "";
  std::string text = ProgramName(program);
  text += line.ignored.size() == 1 ? ": the extra word" : ": the extra words";
  for (const std::string& word : line.ignored) text += " \"" + word + "\"";
  text += line.ignored.size() == 1 ? " is ignored\n" : " are ignored\n";
  return text;
}

std::string UsageText(ServerProgram program) {
  std::string text = "usage: ";
  text += ProgramName(program);
  text += program == ServerProgram::Printer ? " [OPTIONS] [2|3|4]\n" : " [OPTIONS] CABLE [2|3|4]\n";
  text += program == ServerProgram::Printer
              ? "Serves a ZX Spectrum on the printer port: 2 is 0x278, 3 is 0x3E8, 4 is 0x2E8, anything else 0x378.\n"
              : "Serves a ZX Spectrum on the virtual cable file CABLE; 2, 3 or 4 name the port it shows.\n";
  text += "\n";
  for (const OptionRule& rule : kOptions) {
    if (!Offers(rule, program)) continue;
    std::string left = "  --" + std::string(rule.name);
    if (rule.value_name) left += std::string(" ") + rule.value_name;
    // Pads the left column to 20 characters, or adds one space when it is that long already: "
    // --root DIR" has 12 and gets 8 spaces.
    left.resize(left.size() < 20 ? 20 : left.size() + 1, ' ');
    text += left + rule.help + "\n";
  }
  return text;
}

std::string VersionText(ServerProgram program) {
  // The std::string comes first because two plain character pointers cannot be joined with +.
  return std::string(ProgramName(program)) + " " + NIBBLEWIRE_VERSION + "\n";
}

}  // namespace nibblewire
