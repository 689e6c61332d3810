// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/soak/soak_model.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace nibblewire::soak {
namespace {

// Keeps in memory the directories, files and current tape that a run of requests should leave
// behind, so that answers and the host's tree can be checked against them. Directories are keyed
// by their path from the root, and an unset tape_ means that the scratch file is current. Opening
// sets tape_, Save and NextLoad move its block position, and ChangeDirectory drops it. Names are
// folded to upper case as they come in, so lookups compare exactly. Quit removes the scratch file,
// so it has to be the last request, with only CompareWithHost after it.
constexpr std::uint8_t kEmptyTapeFlag = 233;
const DirectoryPath kScratchDirectory = {"TEMP"};
// Having no extension, this name shows in a listing only under the mask *.*.
constexpr const char* kScratchFile = "UNKNOWN";

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Join(const DirectoryPath& path) {
  std::string text;
  for (const std::string& name : path) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  return text;
}

void Append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// The path a CD argument names, folded onto the current directory; nothing
// when it climbs above the root.
std::optional<DirectoryPath> Resolve(const DirectoryPath& current, std::string argument) {
  if (argument.size() >= 2 && argument[1] == ':') argument.erase(0, 2);
  DirectoryPath path = current;
  if (!argument.empty() && argument.front() == '\\') path.clear();
  std::size_t start = 0;
  // The <= lets an empty last part through, as after a closing backslash; it is skipped below.
  while (start <= argument.size()) {
    std::size_t end = argument.find('\\', start);
    if (end == std::string::npos) end = argument.size();
    const std::string part = argument.substr(start, end - start);
    if (part == "..") {
      if (path.empty()) return std::nullopt;
      path.pop_back();
    } else if (!part.empty() && part != ".") {
      path.push_back(part);
    }
    start = end + 1;
  }
  return path;
}

}  // namespace

// The scratch file exists, empty, from the start, and TEMP is entered both as a directory and in
// the root's list of names, which have to agree.
SoakModel::SoakModel() {
  directories_[{}].subdirectories = {"TEMP"};
  directories_[kScratchDirectory].files[kScratchFile] = {};
}

// at() throws when the entry is missing, so this works only until Quit has erased the scratch
// file.
Bytes& SoakModel::ScratchFile() { return directories_.at(kScratchDirectory).files.at(kScratchFile); }
Bytes& SoakModel::TapeFile(const Tape& tape) { return directories_.at(tape.directory).files.at(tape.name); }

// Each block is a two-byte length, low byte first, then that many bytes. The length is not checked
// against the image's end, so only whole images, such as Save builds, may come here.
std::vector<Bytes> SoakModel::BlocksOf(const Bytes& image) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at + 2 <= image.size();) {
    const std::size_t length = image[at] | image[at + 1] << 8;
    blocks.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return blocks;
}

void SoakModel::Open(const std::string& base_name) { OpenFullName(base_name + ".TAP"); }

void SoakModel::OpenFullName(const std::string& name) {
  const std::string upper = Upper(name);
  directories_.at(current_directory_).files.try_emplace(upper);  // created empty when missing
  // The position starts at 0, so opening the current tape again rewinds it. The last member is the
  // name Listing compares with to mark the current file.
  tape_ = Tape{current_directory_, upper, 0, upper};
}

void SoakModel::OpenInRoot(const std::string& name) {
  const std::string upper = Upper(name);
  directories_.at({}).files.try_emplace(upper);
  // With its leading backslash the sent name equals no file name, so Listing does not mark a file
  // opened this way, even in the root.
  tape_ = Tape{{}, upper, 0, "\\" + upper};
}

const Bytes* SoakModel::SnapshotFile() const {
  // The last letter tells the kinds apart: A for .SNA, P for .TAP. The result points at the
  // model's own bytes and is not a copy.
  if (!tape_ || tape_->name.back() != 'A') return nullptr;
  return &directories_.at(tape_->directory).files.at(tape_->name);
}

void SoakModel::Erase(const std::string& base_name) {
  const std::string name = Upper(base_name) + ".TAP";
  Directory& directory = directories_.at(current_directory_);
  if (directory.files.erase(name) == 0) return;
  if (tape_ && tape_->name == name) tape_.reset();  // names compared without regard to case
}

void SoakModel::Save(const Bytes& block) {
  if (tape_ && tape_->name.back() != 'P') tape_.reset();  // no tape image: the ScratchTape takes the block
  Bytes& file = tape_ ? TapeFile(*tape_) : ScratchFile();
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : block) sum ^= byte;
  if (sum == 0) {  // a block whose checksum fails is not stored
    // A block FF 01 FE has the XOR 0 and is stored as 03 00 FF 01 FE. Two bytes hold the length,
    // so a block may have at most 65535 bytes.
    file.push_back(static_cast<std::uint8_t>(block.size() & 0xFF));
    file.push_back(static_cast<std::uint8_t>(block.size() >> 8));
    file.insert(file.end(), block.begin(), block.end());
  }
  if (tape_) tape_->head = BlocksOf(file).size();  // at the end: the next load rewinds
}

std::optional<SoakModel::Load> SoakModel::NextLoad(std::uint16_t wanted_if_empty) {
  if (!tape_ || tape_->name.back() != 'P') return std::nullopt;
  const std::vector<Bytes> blocks = BlocksOf(TapeFile(*tape_));
  if (blocks.empty()) {
    // A tape image without blocks still answers: for 3 wanted bytes it gives 233, 1, 2, 3, 4, as
    // long as a block with 3 data bytes, its flag and its checksum.
    Load load{wanted_if_empty, {kEmptyTapeFlag}};
    for (int i = 1; i <= wanted_if_empty + 1; ++i) load.answer.push_back(static_cast<std::uint8_t>(i % 256));
    return load;
  }
  // After a save to a tape of two blocks the head is 2, so this load takes block 0 and leaves the
  // head at 1; the load after it takes block 1 and wraps to 0.
  if (tape_->head >= blocks.size()) tape_->head = 0;
  const Bytes& block = blocks[tape_->head];
  tape_->head = (tape_->head + 1) % blocks.size();
  // The count to ask for leaves out the flag and the checksum, while the answer holds both.
  return Load{static_cast<std::uint16_t>(block.size() - 2), block};
}

Bytes SoakModel::Listing(const std::string& sent_mask) const {
  const std::string mask = sent_mask.empty() ? "*.TAP" : Upper(sent_mask);
  const bool full_names = mask == "*.*";
  // The lower-case scratch path matches no upper-case file name, so nothing is marked while the
  // scratch file is current.
  const std::string current_name = tape_ ? tape_->sent_name : "c:\\temp\\unknown";
  const Directory& directory = Current();
  Bytes listing;
  int column = 0;
  bool any = false;
  for (const auto& [name, contents] : directory.files) {
    const std::size_t dot = name.find('.');
    if (!full_names && (dot == std::string::npos || name.substr(dot) != ".TAP")) continue;
    any = true;
    std::string field = name;
    if (!full_names) {
      field = name.substr(0, dot) + ". ";
      // Pads to 10 characters: "GAME. " gets 4 spaces, "LONGNAME. " none. A base name longer than
      // 8 would make the unsigned subtraction wrap.
      field.insert(0, 10 - field.size(), ' ');
    }
    // The lengths are given because the second string ends in a zero byte, which would otherwise
    // be cut off. The marks come after the padding, so they do not count towards the width.
    if (name == current_name) field = std::string("\x14\x01", 2) + field + std::string("\x14\x00", 2);
    ++column;
    if (full_names) {
      field += '\x06';
      // Held at 1, the column never reaches 3, so full names get no line ends between them.
      column = 1;
    }
    // Three short names fill a line of 10 + 1 + 10 + 1 + 10 = 32 characters, marks aside; the
    // third is followed by a line end instead of a space.
    if (column == 3) {
      column = 0;
    } else if (!full_names) {
      field += ' ';
    }
    if (column == 0) field += '\r';
    Append(listing, field);
  }
  Append(listing, any ? "\r" : "NO FILES FOUND\r");
  std::string footer = "\r";
  footer += static_cast<char>(current_drive_ + 64);
  footer += ":\\";
  // Drive 3 gives the letter C, the one drive whose directory is modelled. In D1 the line reads
  // C:\D1\*.TAP; in the root, or on another drive, two backslashes stand together.
  if (current_drive_ == 3) footer += Join(current_directory_);
  Append(listing, footer + "\\" + mask + "\r");
  std::vector<std::string> subdirectories = directory.subdirectories;
  if (!current_directory_.empty()) subdirectories.insert(subdirectories.begin(), {".", ".."});
  // Each name takes 13 + 3 = 16 characters, so two fill 32. A name may have at most 13.
  for (const std::string& name : subdirectories) Append(listing, std::string(13 - name.size(), ' ') + name + "   ");
  Append(listing, "\r\x80");
  return listing;
}

void SoakModel::ChangeDirectory(const std::string& argument) {
  const std::string upper = Upper(argument);
  const bool names_drive = upper.size() >= 2 && upper[1] == ':';
  if (names_drive) current_drive_ = upper[0] - 64;
  if (!names_drive || upper[0] == 'C') {
    const std::optional<DirectoryPath> target = Resolve(current_directory_, upper);
    // A path that climbs too far or does not exist leaves the directory as it was, yet the tape is
    // dropped all the same.
    if (target && directories_.contains(*target)) current_directory_ = *target;
  }
  tape_.reset();  // the ScratchTape becomes current, opened at its start
}

void SoakModel::MakeDirectory(const std::string& name) {
  DirectoryPath path = current_directory_;
  path.push_back(Upper(name));
  if (directories_.contains(path)) return;
  directories_[path];
  std::vector<std::string>& names = directories_.at(current_directory_).subdirectories;
  // Inserting at the upper bound keeps the names sorted, the order Listing sends them in: D2 goes
  // between D1 and SUB.
  names.insert(std::upper_bound(names.begin(), names.end(), path.back()), path.back());
}

void SoakModel::RemoveDirectory(const std::string& name) {
  DirectoryPath path = current_directory_;
  path.push_back(Upper(name));
  if (!directories_.contains(path)) return;
  // Erases this one entry and not those below it, so the caller has to pick an empty directory.
  directories_.erase(path);
  std::vector<std::string>& names = directories_.at(current_directory_).subdirectories;
  names.erase(std::find(names.begin(), names.end(), path.back()));
}

void SoakModel::Quit() {
  // A scratch tape that holds anything is kept as SAVED-<n>.TAP beside it.
  auto& files = directories_.at(kScratchDirectory).files;
  if (!files.at(kScratchFile).empty()) {
    int number = 1;
    while (files.contains("SAVED-" + std::to_string(number) + ".TAP")) ++number;
    files["SAVED-" + std::to_string(number) + ".TAP"] = files.at(kScratchFile);
  }
  files.erase(kScratchFile);
}

// Goes both ways: first from the host to the model, comparing contents, then from the model to the
// host for what is gone. Names have to match in case too.
std::vector<std::string> SoakModel::CompareWithHost(const std::filesystem::path& root) const {
  std::vector<std::string> differences;
  std::set<DirectoryPath> seen;
  for (auto entry = std::filesystem::recursive_directory_iterator(root);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    DirectoryPath path;
    for (const auto& part : std::filesystem::relative(entry->path(), root)) path.push_back(part.string());
    const std::string shown = Join(path);
    if (entry->is_directory()) {
      seen.insert(path);
      if (!directories_.contains(path)) differences.push_back("a directory the model lacks: " + shown);
      continue;
    }
    const std::string name = path.back();
    path.pop_back();
    const auto directory = directories_.find(path);
    if (directory == directories_.end() || !directory->second.files.contains(name)) {
      differences.push_back("a file the model lacks: " + shown);
      continue;
    }
    std::ifstream in(entry->path(), std::ios::binary);
    const Bytes host{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Bytes& expected = directory->second.files.at(name);
    if (host != expected) {
      differences.push_back(shown + " holds " + std::to_string(host.size()) + " bytes, not the " +
                            std::to_string(expected.size()) + " the model has, or other bytes");
    }
  }
  for (const auto& [path, directory] : directories_) {
    // The walk does not yield the root itself, so its empty path is left out here.
    if (!path.empty() && !seen.contains(path)) differences.push_back("a directory gone from the host: " + Join(path));
    std::filesystem::path host = root;
    for (const std::string& name : path) host /= name;
    for (const auto& [name, contents] : directory.files) {
      if (!std::filesystem::exists(host / name)) differences.push_back("a file gone from the host: " + Join(path) + "\\" + name);
    }
  }
  return differences;
}

}  // namespace nibblewire::soak
