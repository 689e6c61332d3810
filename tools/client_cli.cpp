// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/client_cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <vector>

#include "tools/client_commands.h"
#include "tools/client_error.h"

namespace nibblewire::client {
namespace {

// The longest time-out taken: about eleven days, far past any wait that
// could still end, and well inside the milliseconds that the clock counts.
constexpr double kMaxTimeoutSeconds = 1e6;

// --timeout: seconds, a number greater than 0 (fractions too).
std::string CheckTimeout(std::string& text) {
  const std::string plainly = "give the seconds as a number greater than 0, such as 10 or 0.5";
  std::size_t used = 0;
  double seconds = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (const std::exception&) {
    return "\"" + text + "\" is no number: " + plainly;
  }
  if (used != text.size() || std::isnan(seconds)) return "\"" + text + "\" is no number: " + plainly;
  if (!(seconds > 0)) return text + " is not greater than 0: " + plainly;
  if (seconds > kMaxTimeoutSeconds) return text + " is too long: at most 1000000 seconds";
  return "";
}

struct PlannedCommand {
  std::string name;
  std::function<void(Session&)> run;
};

// Where CLI11 puts each subcommand's arguments while it parses them.
struct ParsedValues {
  std::string open_name, erase_name, cmd_text;
  CatOptions cat_options;
  LoadOptions load_options;
  int load_length = -1;  // not given
  std::filesystem::path save_input;
  SnapshotOptions snapshot_options;
};

// The one rule for words that name commands, for the help and for the usage
// error of a name left out before one. The server upper-cases names and
// masks, so a tape called load opens as LOAD.
constexpr const char* kCommandWordRule =
    "A word that names a command always begins that command, never the name, text, mask or file of the one "
    "before: write such a name in capitals (open LOAD) or as a path (save ./load), or a mask with --mask.";

bool IsCommandWord(const CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->check_name(word)) return true;
  }
  return false;
}

// The callback of a subcommand, run each time it has been parsed, copies its
// values into the plan and puts back the defaults for a later use of the
// same command.
void AddCommands(CLI::App& app, ParsedValues& values, std::vector<PlannedCommand>& plan) {
  auto plan_it = [&plan](std::string name, std::function<void(Session&)> run) {
    plan.push_back({std::move(name), std::move(run)});
  };
  // A positional refuses command words, and CLI11 then hands such a word on
  // to the next command (validate_positionals).
  const CLI::Validator not_a_command(
      [&app](std::string& word) { return IsCommandWord(app, word) ? word + " is a command" : std::string(); }, "");
  auto immediate = [](CLI::App* command) {
    command->immediate_callback();
    command->validate_positionals();
  };
  // The positional that a command needs. CLI11 would take the next word for
  // a required positional whatever it is (and loop on one it refuses), so
  // it is optional to CLI11 and the command's callback asks for it; empty
  // stays a value of its own (O of an empty name opens AUTO.TAP).
  auto needed = [&not_a_command](CLI::App* command, const char* name, auto& value, const char* help) {
    return command->add_option(name, value, std::string(help) + " (needed)")->check(not_a_command);
  };
  auto take = [](CLI::Option* option) {
    if (option->count() == 0) throw CLI::RequiredError(option->get_name());
    option->clear();  // for a later use of the same command
  };

  CLI::App* open = app.add_subcommand("open", "O: make the named tape image current, creating it when missing "
                                              "(the server adds .TAP unless the name has an extension)");
  CLI::Option* open_name = needed(open, "NAME", values.open_name, "the name, e.g. game or DRAW.SNA");
  immediate(open);
  open->callback([plan_it, take, open_name, &values] {
    take(open_name);
    plan_it("open", [name = values.open_name](Session& s) { RunOpen(s, name); });
  });

  CLI::App* erase = app.add_subcommand("erase", "E: erase the named tape image (the server adds .tap unless it ends in .TZX)");
  CLI::Option* erase_name =
      needed(erase, "NAME", values.erase_name, "the name, without .tap (a TZX image's with .tzx)");
  immediate(erase);
  erase->callback([plan_it, take, erase_name, &values] {
    take(erase_name);
    plan_it("erase", [name = values.erase_name](Session& s) { RunErase(s, name); });
  });

  CLI::App* cmd = app.add_subcommand("cmd", "C: a directory command: \"CD TAPES\", \"MD GAMES\", \"RD GAMES\"");
  CLI::Option* cmd_text = needed(cmd, "TEXT", values.cmd_text, "the command text, quoted as one argument");
  immediate(cmd);
  cmd->callback([plan_it, take, cmd_text, &values] {
    take(cmd_text);
    plan_it("cmd", [text = values.cmd_text](Session& s) { RunCmd(s, text); });
  });

  CLI::App* quit = app.add_subcommand("quit", "X: end the server");
  immediate(quit);
  quit->callback([plan_it] { plan_it("quit", [](Session& s) { RunQuit(s); }); });

  CLI::App* cat = app.add_subcommand("cat", "D: the catalogue, as the Spectrum's 32-column screen shows it");
  cat->add_option("MASK", values.cat_options.mask, "the mask (the server's default: *.TAP); not a command word")
      ->check(not_a_command);
  cat->add_option("--mask", values.cat_options.mask, "the mask, whatever the word");
  cat->add_flag("--raw", values.cat_options.raw, "the listing's bytes in hex");
  cat->add_option("--max-bytes", values.cat_options.max_bytes, "a longer listing has lost its end")
      ->capture_default_str();
  immediate(cat);
  cat->callback([plan_it, &values] {
    plan_it("cat", [options = values.cat_options](Session& s) { RunCat(s, options); });
    values.cat_options = CatOptions{};
  });

  CLI::App* load = app.add_subcommand("load", "L: load blocks of the current tape image, as the ROM's loader would");
  load->add_option("--length", values.load_length,
                   "the data length to ask for (default: 17 for a header, then the length that header gives)")
      ->check(CLI::Range(0, 65535));
  load->add_option("--blocks", values.load_options.blocks, "how many blocks to load (default: 1)")
      ->check(CLI::Range(1, 1 << 20));
  load->add_option("-o,--output", values.load_options.output, "append the blocks to this TAP file");
  immediate(load);
  load->callback([plan_it, &values] {
    LoadOptions options = values.load_options;
    if (values.load_length >= 0) options.length = static_cast<std::uint16_t>(values.load_length);
    plan_it("load", [options](Session& s) { RunLoad(s, options); });
    values.load_options = LoadOptions{};
    values.load_length = -1;
  });

  CLI::App* save = app.add_subcommand("save", "S: save every block of a local TAP file into the current image");
  CLI::Option* save_input = needed(save, "IN.tap", values.save_input, "the TAP file");
  immediate(save);
  save->callback([plan_it, take, save_input, &values] {
    take(save_input);
    // Checked here, not by the positional: a word it refuses is handed on
    // as a command.
    if (const std::string missing = CLI::ExistingFile(values.save_input.string()); !missing.empty()) {
      throw CLI::ValidationError("IN.tap", missing);
    }
    plan_it("save", [input = values.save_input](Session& s) { RunSave(s, input); });
  });

  CLI::App* snapshot = app.add_subcommand(
      "snapshot",
      "L on a snapshot (after open NAME.SNA or NAME.Z80, or a NAME.TZX with its own loader): take the five "
      "blocks the server makes of it");
  snapshot->add_option("-o,--output", values.snapshot_options.output, "write the five blocks as this TAP file")
      ->required();
  snapshot->add_option("--screen", values.snapshot_options.screen, "draw the received screen as this PNG file");
  immediate(snapshot);
  snapshot->callback([plan_it, &values] {
    plan_it("snapshot", [options = values.snapshot_options](Session& s) { RunSnapshot(s, options); });
    values.snapshot_options = SnapshotOptions{};
  });
}

}  // namespace

int ClientMain(int argc, char** argv) {
  CLI::App app{
      "nibblewire-client: a virtual ZX Spectrum on a nibblewire virtual cable. It plays the Spectrum's side of "
      "each request; give several commands to run them in order.",
      "nibblewire-client"};
  std::filesystem::path cable;
  double timeout_seconds = 10;
  app.add_option("--cable", cable, "the virtual cable file the server was started on")->required();
  app.add_option("--timeout", timeout_seconds, "give up when the server does not answer for this many seconds")
      ->capture_default_str()
      ->check(CLI::Validator(CheckTimeout, "SECONDS"));
  app.require_subcommand();  // at least one, any number
  app.fallthrough();
  app.footer(kCommandWordRule);
  ParsedValues values;
  std::vector<PlannedCommand> plan;
  AddCommands(app, values, plan);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RequiredError& error) {
    app.exit(error);
    // "open cat": the name is missing because cat began a command.
    for (int i = 1; i + 1 < argc; ++i) {
      if (IsCommandWord(app, argv[i]) && IsCommandWord(app, argv[i + 1])) {
        std::cerr << kCommandWordRule << '\n';
        break;
      }
    }
    return kExitUsage;
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }

  std::string current = "attach";
  try {
    // At least a millisecond, so that a tiny time-out still waits once.
    const auto timeout = std::chrono::milliseconds(std::max(1LL, std::llround(timeout_seconds * 1000)));
    SpectrumClient client(cable, timeout);
    client.Recover();
    if (::isatty(STDERR_FILENO)) client.ShowProgressOn(stderr);
    Session session{client, std::cout,
                    ::isatty(STDOUT_FILENO) ? InverseStyle::Ansi : InverseStyle::Marks, std::nullopt};
    for (const PlannedCommand& command : plan) {
      current = command.name;
      command.run(session);
      std::cout.flush();
    }
  } catch (const ClientError& error) {
    std::cout.flush();
    std::cerr << "nibblewire-client: " << current << ": " << error.what() << '\n';
    return kExitFailed;
  } catch (const std::exception& error) {  // the cable cannot be attached, for one
    std::cout.flush();
    std::cerr << "nibblewire-client: " << current << ": " << error.what() << '\n';
    return kExitFailed;
  }
  return 0;
}

}  // namespace nibblewire::client
