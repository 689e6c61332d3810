// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum_cli.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "machine/interface_lines.h"
#include "machine/screen_text.h"
#include "machine/spectrum48.h"
#include "port/port.h"
#include "tools/client_error.h"
#include "tools/spectrum48/cable_lines.h"
#include "tools/spectrum48/loaded_tape.h"
#include "tools/spectrum48/loopback_plug.h"
#include "tools/spectrum48/paced_lines.h"
#include "tools/spectrum48/session_script.h"
#include "tools/window/live_window.h"

namespace nibblewire::spectrum48 {
namespace {

// Debian's opense-basic package puts its free 48K ROM here.
constexpr const char* kDefaultRom = "/usr/share/spectrum-roms/opense.rom";

// What the command line asks for, with the defaults for what it leaves out. An empty path means
// that the option was not given.
struct Options {
  std::filesystem::path rom = kDefaultRom;
  std::filesystem::path tape;
  std::filesystem::path snapshot;
  std::filesystem::path cable;
  std::filesystem::path script;
  std::vector<std::string> typed;
  std::filesystem::path screen;
  bool border = false;
  bool text = false;
  bool contended = false;
  bool loopback = false;
  // Kept apart from zero: with no value a window runs until it is closed, while a run without a
  // window adds no frames.
  std::optional<std::uint64_t> frames;
  bool window = false;
  int scale = 2;
  double timeout_seconds = 30;
  KeywordEntry entry = KeywordEntry::Detect;
};

// Returns the code it was given, so a caller can report and leave in one statement.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "nibblewire-spectrum: %s\n", message.c_str());
  return code;
}

}  // namespace

// Sets things up in a fixed order: options, ROM, tape, cable or plug, window, and then the session
// with its output. Each stage that fails reports on standard error and returns its own exit code,
// so later stages can count on the earlier ones.
int SpectrumMain(int argc, char** argv) {
  Options options;
  CLI::App app{
      "nibblewire-spectrum: an emulated ZX Spectrum 48K, with the nibble interface at port 0x7F joined to "
      "a virtual cable, a cassette fed from a TAP file, and keystrokes from the command line or a script.\n"
      "It starts the ROM, waits for its editor, runs the script, then each --type line, then --frames, "
      "and writes the screen. A TZX tape (or any tape with --snapshot) is loaded first, as the server loads "
      "one: LOAD \"\" typed and the tape played until its program has loaded; the rest runs on from there. With "
      "--window the machine then runs live in a window, in real time, with the "
      "PC's keyboard as its own, until the window is closed (or for --frames)."};
  app.add_option("--rom", options.rom, "a 16K ROM file (default: OpenSE BASIC, " + std::string(kDefaultRom) + ")");
  CLI::Option* tape_option = app.add_option(
      "--tape", options.tape,
      "a TAP file whose blocks the ROM's LOAD takes in turn, looping; or a TZX, loaded at once (LOAD \"\", then "
      "the tape played with its timings, whatever loader its program has)");
  app.add_option("--snapshot", options.snapshot, "load the --tape at once and write the loaded state as a Z80 file")
      ->needs(tape_option);
  // Kept so that --loopback can exclude it: both would join the machine's one interface.
  CLI::Option* cable_option =
      app.add_option("--cable", options.cable, "the virtual cable file that nibblewire-virtual made");
  app.add_flag("--loopback", options.loopback,
               "a loopback plug on the cable's PC end in place of the PC, for the client's TEST")
      ->excludes(cable_option);
  app.add_option("--script", options.script, "a file of steps, one a line (see the manual page)");
  app.add_option("--type", options.typed, "a BASIC line to type, with ENTER, waiting until the ROM waits for a key "
                                          "again (repeatable, in order)");
  app.add_option("--frames", options.frames, "frames (1/50 s) to run after the rest (with --window: live, then end)");
  app.add_flag("--window", options.window, "run the machine live in a window at 50 frames a second (SDL2)");
  app.add_option("--scale", options.scale, "the window's size: 320x256 times this (1-8, default 2)")
      ->check(CLI::Range(1, kLargestWindowScale));
  app.add_option("--screen", options.screen, "write the screen as a PNG at the end");
  app.add_flag("--border", options.border, "draw the border round the screen in --screen and script pictures");
  app.add_flag("--text", options.text, "print the screen's text at the end");
  app.add_flag("--contended", options.contended,
               "add the ULA's delays on screen memory (0x4000-0x7FFF) and its ports to the timing");
  // Zero and negative values are refused while parsing, as a usage error.
  app.add_option("--timeout", options.timeout_seconds, "the longest wait for the ROM, in seconds (default 30)")
      ->check(CLI::PositiveNumber);
  // The names are matched without regard to case, and a word that is not among them is a parse
  // error.
  const std::map<std::string, KeywordEntry> entries{
      {"detect", KeywordEntry::Detect}, {"tokens", KeywordEntry::Tokens}, {"spelled", KeywordEntry::Spelled}};
  app.add_option("--keywords", options.entry, "how the ROM takes keywords: detect (default), tokens, spelled")
      ->transform(CLI::CheckedTransformer(entries, CLI::ignore_case).description(""))
      ->type_name("detect|tokens|spelled");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 throws for --help as well. exit() prints the help or the error and returns 0 for help,
    // which stays 0; its other codes all become kExitUsage.
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }

  // These live outside the try blocks because the session uses them to the end. Locals are
  // destroyed in reverse order, so paced goes before the cable and the machine it was built on.
  std::unique_ptr<Spectrum48> spectrum;
  std::unique_ptr<CableLines> cable;
  std::unique_ptr<PacedLines> paced;  // a script runs faster than a 48K, but its waits on the PC do not
  LoopbackPlug plug;
  std::vector<std::uint8_t> rom;
  try {
    // The bytes are kept after the machine is made, since a simulated load below needs the same
    // ROM.
    rom = ReadRom(options.rom);
    spectrum = std::make_unique<Spectrum48>(rom);
  } catch (const std::runtime_error& error) {
    // The hint about the package only helps when the default path was used, so a ROM named
    // elsewhere gets the plain error.
    const bool default_rom = options.rom == kDefaultRom;
    return Fail(kExitCannotStart, std::string(error.what()) +
                                      (default_rom ? " (install Debian's opense-basic, or name a ROM with --rom)" : ""));
  }
  bool loaded = false;
  try {
    if (options.contended) spectrum->SetContention(Contention::Applied);
    if (!options.tape.empty()) {
      const std::vector<std::uint8_t> image = ReadTapeImage(options.tape);
      // A TZX is always loaded at once, a TAP only when a snapshot is wanted. A plain TAP goes
      // into the cassette instead, and loaded stays false, so the session still waits for the
      // editor.
      if (IsTzxImage(image) || !options.snapshot.empty()) {
        SimulatedLoadOptions load_options;
        load_options.rom = rom;
        const SimulatedLoad load = SimulateLoad(image, load_options);
        // A tape that was read but does not load counts as a failed step, exit code 3, unlike one
        // that cannot be read, which gives 1.
        if (load.path == LoadPath::NotLoadable) return Fail(kExitStepFailed, "the tape does not load: " + load.reason);
        // Written from the load's result and before the session starts, so scripts and typed lines
        // have no part in the file.
        if (!options.snapshot.empty()) WriteZ80Snapshot(load, options.snapshot);
        RestoreLoadedState(*spectrum, load);
        loaded = true;
      } else {
        spectrum->InsertTape(ParseTap(image));
      }
    }
    if (!options.cable.empty()) {
      cable = std::make_unique<CableLines>(options.cable);
      paced = std::make_unique<PacedLines>(*cable, *spectrum);
      // The machine gets a plain pointer and paced keeps the ownership, so paced must stay alive
      // while the machine runs.
      spectrum->JoinInterface(paced.get());
    }
    if (options.loopback) spectrum->JoinInterface(&plug);
  } catch (const PortUnavailable& error) {
    // The first handler that matches wins, so this one, with its hint, has to stand before the
    // general one.
    return Fail(kExitCannotStart, std::string(error.what()) + " (start nibblewire-virtual on it first)");
  } catch (const std::runtime_error& error) {
    return Fail(kExitCannotStart, error.what());
  }

  // Opened before the session, so that a PC with no display says so at once.
  std::unique_ptr<LiveWindow> window;
  if (options.window) {
    try {
      window = std::make_unique<LiveWindow>(options.scale);
    } catch (const WindowUnavailable& error) {
      return Fail(kExitCannotStart, error.what());
    }
    window->Show(*spectrum);
  }

  // Fractions of a second count down to the millisecond, and the rest is cut off: 2.5 gives 2500,
  // and 1.2345 gives 1234.
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(options.timeout_seconds * 1000));
  Session session(*spectrum, timeout, options.border ? Border::Drawn : Border::Left, std::cout, options.entry);
  try {
    if (!loaded) session.WaitForKey();  // a loaded program need not wait in the ROM's editor
    if (!options.script.empty()) session.RunFile(options.script);
    // Each line becomes a "line" step, the same as in a script, so it ends with ENTER and a wait
    // for the ROM before the next one starts.
    for (const std::string& line : options.typed) session.Run("line " + line);
    if (window) {
      window->Run(*spectrum, options.frames);
    } else {
      spectrum->RunFrames(options.frames.value_or(0));
    }
  } catch (const std::runtime_error& error) {
    // Errors from the script, the typed lines and the live run all end here, so neither the final
    // text nor the final picture is written after a failed session.
    return Fail(kExitStepFailed, error.what());
  }
  if (options.text) std::cout << ScreenText(*spectrum);
  try {
    if (!options.screen.empty()) WriteScreenPng(*spectrum, options.screen, options.border ? Border::Drawn : Border::Left);
  } catch (const client::ClientError& error) {
    // A picture that cannot be written gives code 1 and not 3, although the session itself went
    // through; any text asked for has been sent to standard output by then.
    return Fail(kExitCannotStart, error.what());
  }
  return 0;
}

}  // namespace nibblewire::spectrum48
