// SPDX-License-Identifier: GPL-3.0-or-later
// Proves how the servers read their command lines: the one positional port
// argument keeps its meaning wherever the options stand, values come as the
// next word or after "=", --help and --version win, words past the port are
// named in one warning, and every malformed line is a usage error that
// names what is wrong.
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nibblewire {
namespace {

CommandLine Parse(ServerProgram program, std::vector<std::string> words) {
  static std::vector<std::string> kept;  // the parse points into the words
  kept = std::move(words);
  kept.insert(kept.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : kept) argv.push_back(word.data());
  return ParseCommandLine(program, static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsThePortChoiceTheRootAndTheAction) {
  struct Case {
    ServerProgram program;
    std::vector<std::string> words;
    CommandLineAction action;
    const char* port;  // nullptr: absent
    const char* root;
    const char* cable;
  };
  const auto P = ServerProgram::Printer;
  const auto V = ServerProgram::Virtual;
  const auto Serve = CommandLineAction::Serve;
  const Case cases[] = {
      {P, {}, Serve, nullptr, "", ""},
      {P, {"2"}, Serve, "2", "", ""},
      {P, {"LPT2", "3"}, Serve, "LPT2", "", ""},  // only the first positional word counts
      {P, {"-2"}, Serve, "-2", "", ""},           // one dash is no option: it means 0x378
      {P, {"--root", "tapes", "4"}, Serve, "4", "tapes", ""},
      {P, {"3", "--root=my tapes"}, Serve, "3", "my tapes", ""},
      {P, {"--root", "--help"}, Serve, nullptr, "--help", ""},  // a value is taken as it stands
      {P, {"--", "--root"}, Serve, "--root", "", ""},
      {P, {"--root", "a", "--root", "b"}, Serve, nullptr, "b", ""},
      {P, {"2", "--help"}, CommandLineAction::Help, "2", "", ""},
      {P, {"--version"}, CommandLineAction::Version, nullptr, "", ""},
      {P, {"3", "--check"}, CommandLineAction::Check, "3", "", ""},
      {P, {"--loopback", "--check", "2"}, CommandLineAction::Check, "2", "", ""},
      {V, {"cable", "2"}, Serve, "2", "", "cable"},
      {V, {"--root", "d", "cable"}, Serve, nullptr, "d", "cable"},
      {V, {"--help"}, CommandLineAction::Help, nullptr, "", ""},  // no cable needed
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = Parse(c.program, c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.port_argument ? std::string(line.port_argument) : "(absent)", c.port ? c.port : "(absent)");
    EXPECT_EQ(line.root, c.root);
    EXPECT_EQ(line.cable, c.cable);
  }
}

// Positional words past those a program reads are kept for one warning
// line, which names each of them.
TEST(CommandLine, KeepsTheWordsItIgnoresForOneWarning) {
  struct Case {
    ServerProgram program;
    std::vector<std::string> words;
    const char* warning;
  };
  const Case cases[] = {
      {ServerProgram::Virtual, {"cable", "2"}, ""},
      {ServerProgram::Virtual, {"cable", "2", "3"}, "nibblewire-virtual: the extra word \"3\" is ignored\n"},
      {ServerProgram::Virtual, {"cable", "2", "--verbose", "3", "--", "--root"},
       "nibblewire-virtual: the extra words \"3\" \"--root\" are ignored\n"},
      {ServerProgram::Printer, {"LPT2", "3"}, "nibblewire: the extra word \"3\" is ignored\n"},
      {ServerProgram::Printer, {"--root", "d", "4"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    const CommandLine line = Parse(c.program, c.words);
    EXPECT_EQ(line.action, CommandLineAction::Serve);
    EXPECT_EQ(IgnoredWordsWarning(c.program, line), c.warning);
  }
}

TEST(CommandLine, NamesWhatIsWrongWithAMalformedLine) {
  struct Case {
    ServerProgram program;
    std::vector<std::string> words;
    const char* error;
  };
  const Case cases[] = {
      {ServerProgram::Printer, {"--rot", "x"}, "unknown option --rot"},
      {ServerProgram::Printer, {"--Help"}, "unknown option --Help"},
      {ServerProgram::Printer, {"--root"}, "--root needs a DIR"},
      {ServerProgram::Printer, {"--version=2"}, "--version takes no value"},
      {ServerProgram::Printer, {"--bogus", "--help"}, "unknown option --bogus"},
      {ServerProgram::Printer, {"--system-root", "/"}, "--system-root goes with --check"},
      {ServerProgram::Printer, {"--loopback"}, "--loopback goes with --check"},
      {ServerProgram::Printer, {"--check", "--loopback", "--system-root", "/"},
       "--loopback tests the real port, --system-root opens nothing: not both"},
      {ServerProgram::Virtual, {"c", "--loopback"}, "unknown option --loopback"},
      {ServerProgram::Virtual, {"c", "--check"}, "unknown option --check"},  // the virtual cable has no port to check
      {ServerProgram::Virtual, {}, "the cable file is missing"},
      {ServerProgram::Virtual, {"--root", "d"}, "the cable file is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandLine line = Parse(c.program, c.words);
    EXPECT_EQ(line.action, CommandLineAction::UsageError);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace nibblewire
