// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's client as a user meets it: nibblewire-virtual serving a
// throw-away directory, the emulated 48K (on OpenSE BASIC unless another ROM
// is named) joined to its cable, NIBBLE.TAP loaded with LOAD "" through the
// ROM's tape loader, and requests typed as RANDOMIZE USR 60000: REM request.
// Every wait is bounded in frames.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>

#include "machine/screen_text.h"
#include "machine/spectrum48.h"
#include "machine/typist.h"
#include "tests/support/server_process.h"
#include "tests/support/spectrum_roms.h"
#include "tests/support/temp_root.h"
#include "tools/nibble_symbols.h"
#include "tools/spectrum48/cable_lines.h"
#include "tools/spectrum48/loopback_plug.h"
#include "tools/spectrum48/paced_lines.h"
#include "tools/spectrum48/scripted_peer.h"

namespace nibblewire::testing {

namespace emulated = nibblewire::spectrum48;

inline constexpr std::uint64_t kCommandFrames = 6000;  // two minutes of the Spectrum's time
inline constexpr std::uint8_t kReportOk = 0xFF;        // ERR_NR after each report, less one
inline constexpr std::uint8_t kReportOutOfMemory = 0x03;
inline constexpr std::uint8_t kReportEndOfFile = 0x07;
inline constexpr std::uint8_t kReportBreak = 0x0C;
inline constexpr std::uint8_t kReportFileName = 0x0E;
inline constexpr std::uint8_t kReportDevice = 0x12;
inline constexpr std::uint8_t kReportTape = 0x1A;
inline constexpr std::uint16_t kClientStart = 60000;

class ClientSession {
 public:
  explicit ClientSession(const std::filesystem::path& rom = *SpectrumRomPath(SpectrumRom::OpenSe))
      : spectrum_(emulated::ReadRom(rom)), typist_(spectrum_) {}

  const TempRoot& root() const { return root_; }
  std::filesystem::path cable() const { return root_.path().parent_path() / "cable"; }
  emulated::Spectrum48& spectrum() { return spectrum_; }
  emulated::Typist& typist() { return typist_; }

  // Starts the server (unless told not to), joins the cable and loads the
  // client from its tape.
  void Start(bool with_server = true) {
    if (with_server) StartServer();
    Join();
  }
  // The two halves of Start, for a test that plays another Spectrum side on
  // the cable before this one joins (one side at a time is attached).
  void StartServer() {
    server_.emplace(NIBBLEWIRE_VIRTUAL_PROGRAM, std::vector<std::string>{cable().string()}, root_.path());
    for (int i = 0; i < 200 && !std::filesystem::exists(cable()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // With a server of its own the Spectrum's waits on the cable last as long
  // as on a real 48K (PacedLines); with none, nobody keeps time with it.
  void Join() {
    lines_.emplace(cable());
    if (!server_) return StartWith(*lines_);
    paced_.emplace(*lines_, spectrum_);
    StartWith(*paced_);
  }
  // The same on other lines: a scripted PC, for one.
  void StartWith(emulated::InterfaceLines& lines) {
    spectrum_.JoinInterface(&lines);
    spectrum_.RunUntilWaitingForKey(500);
    spectrum_.InsertTape(emulated::ReadTapFile(NIBBLE_TAP));
    Line("LOAD \"\"");
  }

  // Types a line and waits until the ROM waits for a key again.
  bool Line(const std::string& line) {
    typist_.Type(line);
    typist_.Enter();
    return spectrum_.RunUntilWaitingForKey(kCommandFrames);
  }
  // One request through the client; the report it ended with.
  std::uint8_t Request(const std::string& request) {
    EXPECT_TRUE(Line("RANDOMIZE USR 60000: REM " + request)) << request << "\n" << Screen();
    return Report();
  }
  // ERR_NR: the report's code less one (0xFF for OK); the ROM may mark it
  // shown in bit 7.
  std::uint8_t Report() const {
    const std::uint8_t code = spectrum_.Peek(23610);
    return code == kReportOk ? code : static_cast<std::uint8_t>(code & 0x7F);
  }
  std::string Screen() const { return emulated::ScreenText(spectrum_); }
  // Types the request, presses ENTER and runs until the client reaches the
  // address (an instruction of its, from Symbol()); false when it does not.
  bool RequestUntil(const std::string& request, std::uint16_t address) {
    typist_.Type("RANDOMIZE USR 60000: REM " + request);
    spectrum_.keys().Press(emulated::kEnter);
    bool released = false;
    for (long step = 0; step < 200'000'000; ++step) {
      if (!released && (spectrum_.Peek(23611) & 0x20) != 0) {
        spectrum_.keys().ReleaseAll();
        released = true;
      }
      if (released && spectrum_.Register(regPC) == address) return true;
      spectrum_.Step();
    }
    spectrum_.keys().ReleaseAll();
    return false;
  }
  std::optional<int> Quit() {
    Request("QUIT");
    return server_->Wait(std::chrono::seconds(20));
  }
  ServerProcess& server() { return *server_; }
  // Stops the server, as a busy PC may keep it from running for a while, and
  // lets it go on after `how_long`; the thread that does so joins when it
  // goes out of scope.
  [[nodiscard]] std::jthread HoldUpServer(std::chrono::milliseconds how_long) {
    const pid_t server = server_->pid();
    ::kill(server, SIGSTOP);
    int status = 0;
    ::waitpid(server, &status, WUNTRACED);
    return std::jthread([server, how_long] {
      std::this_thread::sleep_for(how_long);
      ::kill(server, SIGCONT);
    });
  }
  // Kills the server, as a power cut would, and starts a fresh one on the
  // same folder and cable, which knows nothing of what the last one had open.
  void RestartServer() {
    server_.reset();
    server_.emplace(NIBBLEWIRE_VIRTUAL_PROGRAM, std::vector<std::string>{cable().string()}, root_.path());
  }

 private:
  TempRoot root_;
  std::optional<ServerProcess> server_;
  std::optional<emulated::CableLines> lines_;
  std::optional<emulated::PacedLines> paced_;
  emulated::Spectrum48 spectrum_;
  emulated::Typist typist_;
};

// Requests with no answer are carried out after the Spectrum has sent them:
// waits up to two seconds for their effect.
template <typename Check>
bool Eventually(Check check) {
  for (int i = 0; i < 200; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return check();
}

// The address of one of the client's labels, from the assembler's list.
inline std::uint16_t Symbol(const std::string& name) { return NibbleSymbol(NIBBLE_SYMBOLS, name); }

// What a command prints on standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace nibblewire::testing
