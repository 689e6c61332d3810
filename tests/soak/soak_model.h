// SPDX-License-Identifier: GPL-3.0-or-later
// The soak's model of what the server should hold and answer: the tree of
// directories and tape images below the root (the scratch directory and its
// file among them), the current directory and drive, the CurrentTape and its
// read head. Each request the soak sends is applied to the model as well, and
// the model gives the bytes the server must answer with, worked out from the
// exchanges and the listing layout alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nibblewire::soak {

using Bytes = std::vector<std::uint8_t>;
using DirectoryPath = std::vector<std::string>;  // names below the root, outermost first

struct Directory {
  std::map<std::string, Bytes> files;  // DOS name -> contents
  std::vector<std::string> subdirectories;  // kept sorted
};

class SoakModel {
 public:
  SoakModel();  // as start-up leaves it: TEMP with an empty UNKNOWN, the ScratchTape current

  // A file the PC's owner placed in the root before the server started.
  void PlaceInRoot(const std::string& name, const Bytes& contents) { directories_[{}].files[name] = contents; }

  // The requests, as the Spectrum sends them (names without extension).
  void Open(const std::string& base_name);
  void OpenFullName(const std::string& name);  // a name with its extension, kept as it is
  void OpenInRoot(const std::string& name);    // the same with '\\' in front: the root's file
  void Erase(const std::string& base_name);
  void Save(const Bytes& block);  // flag, data, checksum
  // L on a tape image: the data length the Spectrum asks for and what comes
  // back, flag first. Nothing when the CurrentTape is no tape image and L
  // sends nothing.
  struct Load {
    std::uint16_t wanted;
    Bytes answer;
  };
  std::optional<Load> NextLoad(std::uint16_t wanted_if_empty);
  // The file of the CurrentTape when its name ends in A, so that L delivers
  // it as an SNA snapshot.
  const Bytes* SnapshotFile() const;
  Bytes Listing(const std::string& mask) const;  // D, mask as sent ("" for the default)
  void ChangeDirectory(const std::string& argument);  // C "CD ..." with its argument
  void MakeDirectory(const std::string& name);         // C "MD name"
  void RemoveDirectory(const std::string& name);       // C "RD name"; the directory must be empty
  void Quit();  // X: the scratch file goes

  // Choices a well-formed client makes: what exists in the current directory.
  const Directory& Current() const { return directories_.at(current_directory_); }
  const DirectoryPath& current_directory() const { return current_directory_; }
  bool IsEmptyDirectory(const DirectoryPath& path) const {
    const auto found = directories_.find(path);
    return found != directories_.end() && found->second.files.empty() && found->second.subdirectories.empty();
  }
  bool ScratchIsCurrent() const { return !tape_; }

  // The differences between the host tree below root and the model, one
  // line each; empty when they agree in every name and byte.
  std::vector<std::string> CompareWithHost(const std::filesystem::path& root) const;

 private:
  struct Tape {
    DirectoryPath directory;
    std::string name;     // NAME.TAP
    std::size_t head = 0;  // the block that the next load sends; past the last after a save
    std::string sent_name;  // the CurrentTape name: NAME.TAP, or \\NAME.TAP, which marks no entry
  };
  Bytes& ScratchFile();
  Bytes& TapeFile(const Tape& tape);
  static std::vector<Bytes> BlocksOf(const Bytes& image);

  std::map<DirectoryPath, Directory> directories_;
  DirectoryPath current_directory_;
  int current_drive_ = 3;
  std::optional<Tape> tape_;  // nothing while the ScratchTape is current
};

}  // namespace nibblewire::soak
