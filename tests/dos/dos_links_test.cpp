// SPDX-License-Identifier: GPL-3.0-or-later
// Proves, over both host backends, that symbolic links never lead a request
// outside drive C's root: links to outside files and directories, relative
// and absolute, in chains and from subdirectories, are neither listed nor
// reachable, nor are links in a loop or to nothing; O's create and E's erase
// refuse them with 5, and a link swapped in between a search and its open,
// or for a directory already entered, reaches nothing outside. Links that
// stay beneath the root, absolute ones among them, keep working, and both
// backends walk every path to the same host answer.
//
// Only the real disk has anything outside the root, so only over the POSIX
// backend do the tests also look that the outside files are untouched; the
// in-memory tree holds the root alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/file_error.h"
#include "tests/dos/dos_disk_fixture.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class DosLinks : public DosOverBackends {
 protected:
  DosLinks() {
    if (backend != Backend::Posix) return;
    fs::create_directories(outside_);
    std::ofstream(Outside("SECRET.TAP")) << "out";
    fs::create_directories(Outside("SHELF"));
  }
  ~DosLinks() override {
    if (backend == Backend::Posix) fs::remove_all(outside_);
  }

  // An absolute target outside the root, and the same reached from the root.
  std::string Outside(const std::string& name) const { return outside_ + "/" + name; }
  std::string OutsideFromRoot(const std::string& name) const {
    return "../" + fs::path(outside_).filename().string() + "/" + name;
  }
  // An absolute target beneath the root.
  std::string Beneath(const std::string& relative) const { return RootPath() + "/" + relative; }

  void ExpectOutsideUnchanged() const {
    if (backend != Backend::Posix) return;
    std::ifstream in(Outside("SECRET.TAP"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "out");
    EXPECT_TRUE(fs::is_empty(Outside("SHELF")));
    EXPECT_FALSE(fs::exists(Outside("NEW.TAP")));
  }

  // Runs swap after the DOS layer has looked path up and before the host
  // opens it: in the in-memory backend at the open itself; the real kernel
  // offers a test no such moment, so over POSIX it runs now.
  void SwapBeforeOpen(const std::string& path, std::function<void()> swap) {
    auto counted = [this, swap = std::move(swap)] {
      swap();
      ++swaps_run_;
    };
    if (backend == Backend::Memory) {
      memory.BeforeNext("open", path, std::move(counted));
    } else {
      counted();
    }
  }
  int swaps_run_ = 0;

  // A sibling of the root whose name begins with the root's own, so that an
  // absolute target must be weighed by whole names, not by its text.
  const std::string outside_ = RootPath() + "-outside";
};

TEST_P(DosLinks, LinksLeadingOutsideOrNowhereAreNeitherListedNorReachable) {
  File("SUB/KEEP.TAP");
  Link("ABS.TAP", Outside("SECRET.TAP"));
  Link("REL.TAP", OutsideFromRoot("SECRET.TAP"));
  Link("SUB/UP.TAP", "../" + OutsideFromRoot("SECRET.TAP"));
  Link("CHAIN.TAP", "REL.TAP");  // inside, then outside
  Link("DIRLINK", Outside("SHELF"));
  Link("RELDIR", OutsideFromRoot("SHELF"));
  Link("ROOTUP", "..");  // the root's parent
  Link("LOOP.TAP", "LOOP.TAP");
  Link("PING", "PONG");
  Link("PONG", "PING");
  Link("DANGLE.TAP", "MISSING.TAP");
  EXPECT_THAT(Find("*.*", kSearchEveryKind), ElementsAre(Pair("SUB", kAttributeDirectory)));
  EXPECT_THAT(Find("SUB\\*.*", kSearchAllButDirectories), ElementsAre(Pair("KEEP.TAP", 32)));
  const Refusal refusals[] = {
      {"open of an absolute link", [&] { disk.Open("ABS.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open of a relative link", [&] { disk.Open("REL.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open through a subdirectory's link", [&] { disk.Open("SUB\\UP.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open of a chain", [&] { disk.Open("CHAIN.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open of a link to itself", [&] { disk.Open("LOOP.TAP", RecordSize::Byte); }, kAccessDenied},
      {"create on a link's name empties nothing", [&] { disk.Create("ABS.TAP", RecordSize::Byte); }, kAccessDenied},
      {"create on a chain", [&] { disk.Create("chain.tap", RecordSize::Block); }, kAccessDenied},
      {"create on a link to nothing", [&] { disk.Create("DANGLE.TAP", RecordSize::Byte); }, kAccessDenied},
      {"erase of a link", [&] { disk.Erase("REL.TAP"); }, kAccessDenied},
      {"CD into a linked directory", [&] { disk.ChangeDirectory("DIRLINK"); }, kPathNotFound},
      {"CD into a relative linked directory", [&] { disk.ChangeDirectory("RELDIR"); }, kPathNotFound},
      {"CD to the root's parent", [&] { disk.ChangeDirectory("ROOTUP"); }, kPathNotFound},
      {"CD into a loop", [&] { disk.ChangeDirectory("PING"); }, kPathNotFound},
      {"a file in a linked directory", [&] { disk.Create("DIRLINK\\NEW.TAP", RecordSize::Byte); }, kPathNotFound},
      {"MD within a linked directory", [&] { disk.MakeDirectory("DIRLINK\\NEW"); }, kPathNotFound},
      {"MD on a link's name", [&] { disk.MakeDirectory("DIRLINK"); }, kAccessDenied},
      {"RD of a linked directory", [&] { disk.RemoveDirectory("DIRLINK"); }, kPathNotFound},
  };
  ExpectRefusals(refusals);
  EXPECT_FALSE(disk.Finds("ABS.TAP", kSearchEveryKind));
  EXPECT_THAT(Find("DIRLINK\\*.*", kSearchEveryKind), IsEmpty());
  ExpectOutsideUnchanged();
  EXPECT_TRUE(HostHas("ABS.TAP")) << "the link itself stays";
  EXPECT_FALSE(HostHas("MISSING.TAP")) << "nothing is made through a link";
}

TEST_P(DosLinks, LinksThatStayInsideKeepWorking) {
  File("GAMES/JETPAC.TAP", {1, 2, 3});
  Link("REL.TAP", "GAMES/JETPAC.TAP");
  Link("ABS.TAP", Beneath("GAMES/JETPAC.TAP"));
  Link("CHAIN.TAP", "REL.TAP");
  Link("ALIAS", "GAMES");
  Link("TOP", RootPath());  // the root itself
  Link("GAMES/BACK", "..");
  Link("GAMES/SIBLING.TAP", "../GAMES/./JETPAC.TAP");
  EXPECT_THAT(Find("*.*", kSearchEveryKind),
              ElementsAre(Pair("ABS.TAP", 32), Pair("ALIAS", kAttributeDirectory), Pair("CHAIN.TAP", 32),
                          Pair("GAMES", kAttributeDirectory), Pair("REL.TAP", 32), Pair("TOP", kAttributeDirectory)));
  for (const char* name : {"REL.TAP", "ABS.TAP", "CHAIN.TAP", "ALIAS\\JETPAC.TAP", "GAMES\\SIBLING.TAP",
                           "GAMES\\BACK\\REL.TAP", "TOP\\TOP\\ABS.TAP"}) {
    SCOPED_TRACE(name);
    DosFile file = disk.Open(name, RecordSize::Byte);
    EXPECT_EQ(file.ReadByte(), 1);
  }
  // DOS sees each link as the directory it leads to, and ".." goes back the
  // way the path came.
  disk.ChangeDirectory("ALIAS\\BACK\\GAMES");
  EXPECT_EQ(disk.CurrentDirectory(0), "ALIAS\\BACK\\GAMES");
  disk.ChangeDirectory("..\\..");
  EXPECT_EQ(disk.CurrentDirectory(0), "ALIAS");
  disk.ChangeDirectory("\\");
  // E takes the link away and leaves what it leads to; RD leaves a link to a
  // directory and the directory.
  disk.Erase("CHAIN.TAP");
  EXPECT_FALSE(HostHas("CHAIN.TAP"));
  EXPECT_EQ(HostBytes("GAMES/JETPAC.TAP"), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(FileErrorCodeOf([&] { disk.RemoveDirectory("ALIAS"); }), kAccessDenied);
  EXPECT_TRUE(HostHas("ALIAS"));
  EXPECT_TRUE(IsHostDirectory("GAMES"));
}

// The search finds a plain file; a link to an outside file takes its place
// before the open, which then refuses it rather than open or empty the
// outside file. A link that appears where a new file is being made is no
// way to make it elsewhere.
TEST_P(DosLinks, ALinkSwappedInAfterTheSearchReachesNothingOutside) {
  File("GAME.TAP", {7});
  ASSERT_TRUE(disk.Finds("GAME.TAP", kSearchEveryKind));
  SwapBeforeOpen("GAME.TAP", [&] {
    RemoveHost("GAME.TAP");
    Link("GAME.TAP", Outside("SECRET.TAP"));
  });
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Open("GAME.TAP", RecordSize::Byte); }), kAccessDenied);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Create("GAME.TAP", RecordSize::Byte); }), kAccessDenied);
  ASSERT_FALSE(disk.Finds("NEW.TAP", kSearchEveryKind));
  SwapBeforeOpen("NEW.TAP", [&] { Link("NEW.TAP", "MISSING.TAP"); });
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Create("NEW.TAP", RecordSize::Byte); }), kAccessDenied);
  EXPECT_FALSE(HostHas("MISSING.TAP"));
  EXPECT_EQ(swaps_run_, 2);
  ExpectOutsideUnchanged();
}

// The current directory is replaced by a link to an outside directory: new
// files, searches and CD .. through it reach nothing there.
TEST_P(DosLinks, ACurrentDirectorySwappedForALinkReachesNothingOutside) {
  Directory("WORK");
  disk.ChangeDirectory("WORK");
  RemoveHost("WORK");
  Link("WORK", Outside("SHELF"));
  EXPECT_EQ(FileErrorCodeOf([&] { disk.Create("NEW.TAP", RecordSize::Byte); }), kPathNotFound);
  EXPECT_EQ(FileErrorCodeOf([&] { disk.MakeDirectory("NEW"); }), kPathNotFound);
  EXPECT_THAT(Find("*.*", kSearchEveryKind), IsEmpty());
  ExpectOutsideUnchanged();
  disk.ChangeDirectory("..");
  EXPECT_EQ(disk.CurrentDirectory(0), "");
}

// The host's own answer for each path: the kind reached, or the error that
// stopped the walk. Both backends must give the same.
TEST_P(DosLinks, BothBackendsWalkEveryPathToTheSameAnswer) {
  File("GAMES/JETPAC.TAP", {1});
  Link("OUT.TAP", Outside("SECRET.TAP"));
  Link("RELOUT.TAP", OutsideFromRoot("SECRET.TAP"));
  Link("TWIN.TAP", RootPath() + "-outside/../" + fs::path(RootPath()).filename().string() + "/GAMES/JETPAC.TAP");
  Link("TOP", RootPath());
  Link("GAMES/BACK", "..");
  Link("LOOP.TAP", "LOOP.TAP");
  Link("DANGLE.TAP", "MISSING.TAP");
  // A chain of kMaxLinksFollowed + 1 links: L0 -> L1 -> ... -> L40 -> the file.
  for (int i = 0; i < kMaxLinksFollowed; ++i) Link("L" + std::to_string(i), "L" + std::to_string(i + 1));
  Link("L" + std::to_string(kMaxLinksFollowed), "GAMES/JETPAC.TAP");
  struct Case {
    std::string path;
    HostError error;  // 0: reaches an entry of kind
    HostKind kind;
  };
  const Case cases[] = {
      {"", 0, HostKind::Directory},
      {"GAMES/JETPAC.TAP", 0, HostKind::File},
      {"GAMES/./../GAMES//JETPAC.TAP", 0, HostKind::File},
      {"GAMES/BACK/GAMES/BACK", 0, HostKind::Directory},
      {"TOP/TOP/GAMES/JETPAC.TAP", 0, HostKind::File},
      {"L1", 0, HostKind::File},  // as many links as one walk follows
      {"L0", ELOOP, {}},
      {"LOOP.TAP", ELOOP, {}},
      {"..", EXDEV, {}},
      {"GAMES/../..", EXDEV, {}},
      {"GAMES/BACK/..", EXDEV, {}},
      {"OUT.TAP", EXDEV, {}},
      {"RELOUT.TAP", EXDEV, {}},
      {"TWIN.TAP", EXDEV, {}},  // outside, even on its way back in
      {"DANGLE.TAP", ENOENT, {}},
      {"NOWHERE/JETPAC.TAP", ENOENT, {}},
      {"GAMES/JETPAC.TAP/X", ENOTDIR, {}},
  };
  for (const Case& walk : cases) {
    SCOPED_TRACE(walk.path);
    const HostResult<HostStatus> status = host().Status(walk.path);
    EXPECT_EQ(status.ok() ? 0 : status.error(), walk.error);
    if (status.ok() && walk.error == 0) {
      EXPECT_EQ(status->kind, walk.kind);
    }
  }
}

// A new file is made only where no entry is: a link there, however it
// leads, is such an entry, even when what it leads to is missing.
TEST_P(DosLinks, ANewFileIsNeverMadeThroughALink) {
  Link("DANGLE.TAP", "MISSING.TAP");
  Link("OUT.TAP", Outside("NEW.TAP"));
  for (const char* path : {"DANGLE.TAP", "OUT.TAP"}) {
    SCOPED_TRACE(path);
    const HostResult<int> handle = host().Open(path, HostOpen::CreateNew);
    EXPECT_EQ(handle.ok() ? 0 : handle.error(), EEXIST);
    if (handle.ok()) host().Close(handle.value());
  }
  EXPECT_FALSE(HostHas("MISSING.TAP"));
  ExpectOutsideUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Backends, DosLinks, ::testing::Values(Backend::Posix, Backend::Memory), BackendName);

}  // namespace
}  // namespace nibblewire::testing
