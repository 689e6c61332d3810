// Proves that symbolic links never lead a request outside drive C's root:
// links to outside files and directories, relative and absolute, in chains
// and from subdirectories, are neither listed nor reachable, O's create and
// E's erase refuse them with 5, and a link swapped in between a search and
// its open, or for a directory already entered, reaches nothing outside.
// Links that stay beneath the root, absolute ones among them, keep working.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_error.h"
#include "tests/platform/dos_disk_fixture.h"

namespace nibblewire::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

const std::vector<unsigned char> kOutsideBytes = {'o', 'u', 't'};

class DosLinks : public ::testing::Test {
 protected:
  DosLinks() {
    fs::create_directories(outside_);
    std::ofstream(outside_ / "SECRET.TAP") << "out";
    fs::create_directories(outside_ / "SHELF");
  }
  ~DosLinks() override { fs::remove_all(outside_); }

  void Link(const std::string& relative, const fs::path& target) const {
    fs::create_symlink(target, fixture_.root / relative);
  }
  bool OutsideUnchanged() const {
    std::ifstream in(outside_ / "SECRET.TAP");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == "out" && fs::is_empty(outside_ / "SHELF");
  }

  DosDiskFixture fixture_;
  const fs::path outside_ = fixture_.root.path().parent_path() / "outside";
  DosDisk& disk_ = fixture_.disk;
};

TEST_F(DosLinks, LinksLeadingOutsideAreNeitherListedNorReachable) {
  fixture_.File("SUB/KEEP.TAP");
  Link("ABS.TAP", outside_ / "SECRET.TAP");
  Link("REL.TAP", "../outside/SECRET.TAP");
  Link("SUB/UP.TAP", "../../outside/SECRET.TAP");
  Link("CHAIN.TAP", "REL.TAP");                   // inside, then outside
  Link("DIRLINK", outside_ / "SHELF");
  Link("RELDIR", "../outside/SHELF");
  Link("ROOTUP", "..");                           // the root's parent
  EXPECT_THAT(fixture_.Find("*.*", kSearchEveryKind), ElementsAre(Pair("SUB", kAttributeDirectory)));
  EXPECT_THAT(fixture_.Find("SUB\\*.*", kSearchAllButDirectories), ElementsAre(Pair("KEEP.TAP", 32)));
  const Refusal refusals[] = {
      {"open of an absolute link", [&] { disk_.Open("ABS.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open of a relative link", [&] { disk_.Open("REL.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open through a subdirectory's link", [&] { disk_.Open("SUB\\UP.TAP", RecordSize::Byte); }, kAccessDenied},
      {"open of a chain", [&] { disk_.Open("CHAIN.TAP", RecordSize::Byte); }, kAccessDenied},
      {"create on a link's name empties nothing", [&] { disk_.Create("ABS.TAP", RecordSize::Byte); }, kAccessDenied},
      {"create on a chain", [&] { disk_.Create("chain.tap", RecordSize::Block); }, kAccessDenied},
      {"erase of a link", [&] { disk_.Erase("REL.TAP"); }, kAccessDenied},
      {"CD into a linked directory", [&] { disk_.ChangeDirectory("DIRLINK"); }, kPathNotFound},
      {"CD into a relative linked directory", [&] { disk_.ChangeDirectory("RELDIR"); }, kPathNotFound},
      {"CD to the root's parent", [&] { disk_.ChangeDirectory("ROOTUP"); }, kPathNotFound},
      {"a file in a linked directory", [&] { disk_.Create("DIRLINK\\NEW.TAP", RecordSize::Byte); }, kPathNotFound},
      {"MD within a linked directory", [&] { disk_.MakeDirectory("DIRLINK\\NEW"); }, kPathNotFound},
      {"MD on a link's name", [&] { disk_.MakeDirectory("DIRLINK"); }, kAccessDenied},
  };
  ExpectRefusals(refusals);
  EXPECT_FALSE(disk_.Finds("ABS.TAP", kSearchEveryKind));
  EXPECT_THAT(fixture_.Find("DIRLINK\\*.*", kSearchEveryKind), IsEmpty());
  EXPECT_TRUE(OutsideUnchanged());
  EXPECT_TRUE(fixture_.HostHas("ABS.TAP")) << "the link itself stays";
}

TEST_F(DosLinks, LinksThatStayInsideKeepWorking) {
  fixture_.File("GAMES/JETPAC.TAP", {1, 2, 3});
  Link("REL.TAP", "GAMES/JETPAC.TAP");
  Link("ABS.TAP", fixture_.root.path() / "GAMES" / "JETPAC.TAP");
  Link("CHAIN.TAP", "REL.TAP");
  Link("ALIAS", "GAMES");
  Link("GAMES/BACK", "..");
  Link("GAMES/SIBLING.TAP", "../GAMES/./JETPAC.TAP");
  EXPECT_THAT(fixture_.Find("*.*", kSearchEveryKind),
              ElementsAre(Pair("ABS.TAP", 32), Pair("ALIAS", kAttributeDirectory), Pair("CHAIN.TAP", 32),
                          Pair("GAMES", kAttributeDirectory), Pair("REL.TAP", 32)));
  for (const char* name : {"REL.TAP", "ABS.TAP", "CHAIN.TAP", "ALIAS\\JETPAC.TAP", "GAMES\\SIBLING.TAP",
                           "GAMES\\BACK\\REL.TAP"}) {
    SCOPED_TRACE(name);
    DosFile file = disk_.Open(name, RecordSize::Byte);
    EXPECT_EQ(file.ReadByte(), 1);
  }
  // DOS sees each link as the directory it leads to, and ".." goes back the
  // way the path came.
  disk_.ChangeDirectory("ALIAS\\BACK\\GAMES");
  EXPECT_EQ(disk_.CurrentDirectory(0), "ALIAS\\BACK\\GAMES");
  disk_.ChangeDirectory("..\\..");
  EXPECT_EQ(disk_.CurrentDirectory(0), "ALIAS");
}

// The search finds a plain file; a link to an outside file takes its place
// before the open, which then refuses it rather than open or empty the
// outside file.
TEST_F(DosLinks, ALinkSwappedInAfterTheSearchReachesNothingOutside) {
  fixture_.File("GAME.TAP", {7});
  ASSERT_TRUE(disk_.Finds("GAME.TAP", kSearchEveryKind));
  fs::remove(fixture_.root / "GAME.TAP");
  Link("GAME.TAP", outside_ / "SECRET.TAP");
  EXPECT_EQ(FileErrorCodeOf([&] { disk_.Open("GAME.TAP", RecordSize::Byte); }), kAccessDenied);
  EXPECT_EQ(FileErrorCodeOf([&] { disk_.Create("GAME.TAP", RecordSize::Byte); }), kAccessDenied);
  EXPECT_TRUE(OutsideUnchanged());
}

// The current directory is replaced by a link to an outside directory: new
// files, searches and CD .. through it reach nothing there.
TEST_F(DosLinks, ACurrentDirectorySwappedForALinkReachesNothingOutside) {
  fixture_.Directory("WORK");
  disk_.ChangeDirectory("WORK");
  fs::remove(fixture_.root / "WORK");
  Link("WORK", outside_ / "SHELF");
  EXPECT_EQ(FileErrorCodeOf([&] { disk_.Create("NEW.TAP", RecordSize::Byte); }), kPathNotFound);
  EXPECT_EQ(FileErrorCodeOf([&] { disk_.MakeDirectory("NEW"); }), kPathNotFound);
  EXPECT_THAT(fixture_.Find("*.*", kSearchEveryKind), IsEmpty());
  EXPECT_TRUE(OutsideUnchanged());
  disk_.ChangeDirectory("..");
  EXPECT_EQ(disk_.CurrentDirectory(0), "");
}

}  // namespace
}  // namespace nibblewire::testing
