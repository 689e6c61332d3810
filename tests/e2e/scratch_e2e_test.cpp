// SPDX-License-Identifier: GPL-3.0-or-later
// Proves, with nibblewire-virtual as a process, that nothing S puts in the
// scratch tape is thrown away: a scratch tape left by a killed server is kept
// at start-up and one that S filled is kept at shut-down, each as
// SAVED-<n>.TAP past those there, with a line on stderr, in TEMP or in the
// directory --scratch names; and that a folder the server may not write is
// served write-protected, its scratch tape in a private directory under
// $RUNTIME_DIRECTORY that X removes: D, O and L of its images and CD work,
// while S, E, MD, RD and O of a new image end with 150 and a line saying why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Bytes = std::vector<unsigned char>;
constexpr std::chrono::seconds kTimeout(20);

fs::path CableOf(const TempRoot& root) { return root.path().parent_path() / "cable"; }

// S of one data byte: the count 1, then flag 0xFF, the byte and the checksum.
void SaveOneByte(CableSpectrum& spectrum, std::uint8_t value) {
  spectrum.SendByte('S');
  spectrum.SendCount(1);
  const std::uint8_t block[] = {0xFF, value, static_cast<std::uint8_t>(0xFF ^ value)};
  spectrum.Send(block);
}

// What the stored block of SaveOneByte looks like: the length 3, then the three bytes.
Bytes StoredBlock(std::uint8_t value) { return {3, 0, 0xFF, value, static_cast<unsigned char>(0xFF ^ value)}; }

// O of GAME.TAP, which holds one block of one data byte 0x41, and L of it.
void OpenAndLoadTheGame(CableSpectrum& spectrum) {
  spectrum.SendByte('O');
  spectrum.SendText("GAME");
  spectrum.SendByte('L');
  EXPECT_EQ(spectrum.ReceiveByte(), 0xFF);
  spectrum.SendCount(1);
  EXPECT_EQ(spectrum.Receive(2), (std::vector<std::uint8_t>{0x41, 0xBE}));
}

Bytes HostBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScratchTapeProcess, WhatSPutThereIsKeptAtStartUpAndAtShutDown) {
  struct Case {
    const char* name;
    bool own_directory;  // --scratch, rather than TEMP in the served folder
  };
  for (const Case c : {Case{"TEMP", false}, Case{"--scratch", true}}) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const fs::path scratch = c.own_directory ? root.path().parent_path() / "scratch" : root / "TEMP";
    fs::create_directories(scratch);
    std::ofstream(scratch / "UNKNOWN", std::ios::binary) << "\x09\x09\x09";  // left by a killed server
    std::ofstream(scratch / "SAVED-1.TAP") << "1";
    std::ofstream(scratch / "SAVED-7.TAP") << "7";
    root.WriteFile("GAME.TAP", {});

    CableSpectrum spectrum(CableOf(root), kTimeout);
    std::vector<std::string> arguments;
    if (c.own_directory) arguments = {"--scratch", scratch.string()};
    ServerProcess server = StartVirtualServer(root.path(), CableOf(root), arguments);
    spectrum.SendByte('Q');  // taken: start-up is done
    EXPECT_EQ(HostBytes(scratch / "SAVED-8.TAP"), (Bytes{9, 9, 9}));
    EXPECT_EQ(fs::file_size(scratch / "UNKNOWN"), 0u);

    spectrum.SendByte('C');
    spectrum.SendText("CD");  // the scratch tape is current
    SaveOneByte(spectrum, 0x41);
    spectrum.SendByte('O');
    spectrum.SendText("GAME");
    SaveOneByte(spectrum, 0x42);  // into the image: not kept beside the scratch tape
    spectrum.SendByte('X');
    ASSERT_EQ(server.Wait(kTimeout), 0);

    EXPECT_EQ(HostBytes(scratch / "SAVED-9.TAP"), StoredBlock(0x41));
    EXPECT_EQ(root.ReadFile("GAME.TAP"), StoredBlock(0x42));
    EXPECT_FALSE(fs::exists(scratch / "UNKNOWN"));
    EXPECT_FALSE(fs::exists(scratch / "SAVED-10.TAP"));
    EXPECT_EQ(fs::exists(root / "TEMP"), !c.own_directory);
    const std::string where = c.own_directory ? scratch.string() + "/" : "TEMP/";
    const std::string in = c.own_directory ? "" : " in the served folder";
    EXPECT_EQ(server.StandardError(),
              "nibblewire: the scratch tape held 3 bytes that S saved while no tape image was current: kept as " +
                  where + "SAVED-8.TAP" + in +
                  "\n"
                  "nibblewire: S with no tape image current: the block goes to the scratch tape, which shut-down "
                  "keeps as SAVED-<n>.TAP beside it\n"
                  "nibblewire: the scratch tape held 5 bytes that S saved while no tape image was current: kept as " +
                  where + "SAVED-9.TAP" + in + "\n");
  }
}

TEST(ScratchTapeProcess, AScratchDirectoryThatCannotBeUsedEndsTheStartWithOneLine) {
  TempRoot root;
  const fs::path file = root.path().parent_path() / "plain";
  std::ofstream(file) << "x";
  ServerProcess server = StartVirtualServer(root.path(), CableOf(root), {"--scratch", file.string()});
  EXPECT_EQ(server.Wait(kTimeout), 1);
  EXPECT_EQ(server.StandardError(),
            "nibblewire-virtual: cannot use " + file.string() + " as the scratch directory: not a directory\n");
  EXPECT_TRUE(fs::is_empty(root.path())) << "start-up went on";
}

// A served folder that the server may not write, with one image and one
// subdirectory, its scratch tape under $RUNTIME_DIRECTORY.
class ReadOnlyCollection {
 public:
  ReadOnlyCollection() {
    root.WriteFile("GAME.TAP", {3, 0, 0xFF, 0x41, 0xBE});
    fs::create_directory(root / "TAPES");
    ::chmod(root.path().c_str(), 0555);  // the owner-write bit: read-only to DOS, root or not
    runtime = root.path().parent_path() / "runtime";
    fs::create_directory(runtime);
    ::setenv("RUNTIME_DIRECTORY", runtime.c_str(), 1);
  }
  ~ReadOnlyCollection() { ::unsetenv("RUNTIME_DIRECTORY"); }

  TempRoot root;
  fs::path runtime;
};

TEST(ReadOnlyCollectionProcess, ServesItsImagesWithTheScratchTapeOutside) {
  ReadOnlyCollection collection;
  CableSpectrum spectrum(CableOf(collection.root), kTimeout);
  ServerProcess server = StartVirtualServer(collection.root.path(), CableOf(collection.root));
  spectrum.SendByte('D');
  spectrum.SendText("");
  std::string listing;
  while (listing.size() < 2 || listing.substr(listing.size() - 2) != "\r\x80") {
    listing.push_back(static_cast<char>(spectrum.ReceiveByte()));
  }
  EXPECT_THAT(listing, HasSubstr("GAME"));
  EXPECT_THAT(listing, HasSubstr("TAPES"));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr("TEMP")));  // the scratch tape lives elsewhere
  OpenAndLoadTheGame(spectrum);
  spectrum.SendByte('C');
  spectrum.SendText("CD TAPES");
  const std::vector<fs::path> during{fs::directory_iterator(collection.runtime), fs::directory_iterator()};
  spectrum.SendByte('X');
  ASSERT_EQ(server.Wait(kTimeout), 0);

  ASSERT_EQ(during.size(), 1u);
  EXPECT_THAT(during[0].filename().string(), MatchesRegex("nibblewire-......"));
  EXPECT_EQ(server.StandardError(),
            "nibblewire: the served folder may not be written: served write-protected (S, E, MD, RD and O of a "
            "new image end with error 150), the scratch tape in " +
                during[0].string() + "\n");
  EXPECT_TRUE(fs::is_empty(collection.runtime));  // the private directory went at X
  EXPECT_FALSE(fs::exists(collection.root / "TEMP"));
}

TEST(ReadOnlyCollectionProcess, EveryWriteEndsAsOnAWriteProtectedDisk) {
  struct Case {
    const char* name;
    std::function<void(CableSpectrum&)> request;
    const char* reason;  // the line after the report
  };
  const auto text = [](char letter, const char* words) {
    return [letter, words](CableSpectrum& spectrum) {
      spectrum.SendByte(static_cast<std::uint8_t>(letter));
      spectrum.SendText(words);
    };
  };
  const Case cases[] = {
      {"S into an image",
       [](CableSpectrum& spectrum) {
         spectrum.SendByte('O');
         spectrum.SendText("GAME");
         SaveOneByte(spectrum, 0x42);
       },
       "cannot write an image in the served folder"},
      {"S into the scratch tape", [](CableSpectrum& spectrum) { SaveOneByte(spectrum, 0x42); },
       "cannot save into the scratch tape of a served folder that may not be written"},
      {"E", text('E', "GAME"), "cannot erase GAME.TAP in the served folder"},
      {"MD", text('C', "MD NEW"), "cannot make NEW in the served folder"},
      {"RD", text('C', "RD TAPES"), "cannot remove TAPES in the served folder"},
      {"O of a new image", text('O', "NEW"), "cannot create NEW.TAP in the served folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOnlyCollection collection;
    // S ends the server inside the request: the rest of it waits a second.
    CableSpectrum spectrum(CableOf(collection.root), std::chrono::seconds(1));
    ServerProcess server = StartVirtualServer(collection.root.path(), CableOf(collection.root));
    try {
      c.request(spectrum);
    } catch (const LinkTimeout&) {
    }
    EXPECT_EQ(server.Wait(kTimeout), 150);
    EXPECT_THAT(server.StandardError(), MatchesRegex("(.|\n)*Runtime error 150 at [0-9A-F]{4}:[0-9A-F]{4}!\r\nnibblewire: " +
                                                     std::string(c.reason) + ": disk write-protected \\(error 150\\)\n"));
    EXPECT_EQ(collection.root.ReadFile("GAME.TAP"), (Bytes{3, 0, 0xFF, 0x41, 0xBE}));
  }
}

// The same on a read-only mount, where the kernel itself refuses writes:
// the folder is bound read-only in a mount namespace of the server's own.
TEST(ReadOnlyCollectionProcess, AReadOnlyMountIsServedWriteProtected) {
  TempRoot root;
  root.WriteFile("GAME.TAP", {3, 0, 0xFF, 0x41, 0xBE});
  const std::string bind = "mount --bind -o ro '" + root.path().string() + "' '" + root.path().string() + "'";
  if (std::system(("unshare -rm sh -c \"" + bind + "\" >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -rm): the read-only mount is not tried";
  }
  const std::string serve = bind + " && exec '" NIBBLEWIRE_VIRTUAL_PROGRAM "' '" + CableOf(root).string() + "'";
  CableSpectrum spectrum(CableOf(root), std::chrono::seconds(2));  // S ends the server inside the request
  ServerProcess server("/usr/bin/unshare", {"-rm", "sh", "-c", serve}, root.path());
  OpenAndLoadTheGame(spectrum);
  try {
    SaveOneByte(spectrum, 0x42);  // the server ends at the first byte it would write
  } catch (const LinkTimeout&) {
  }
  EXPECT_EQ(server.Wait(kTimeout), 150);
  EXPECT_THAT(server.StandardError(), HasSubstr("nibblewire: the served folder may not be written"));
  EXPECT_THAT(server.StandardError(),
              HasSubstr("cannot write an image in the served folder: disk write-protected (error 150)\n"));
  EXPECT_EQ(root.ReadFile("GAME.TAP"), (Bytes{3, 0, 0xFF, 0x41, 0xBE}));
}

}  // namespace
}  // namespace nibblewire::testing
