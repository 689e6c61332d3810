// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_root.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nibblewire::testing {

// Gives each object a fresh directory from mkdtemp with "root" inside it, and resolves the file
// helpers' relative names against that root. The destructor removes the parent too, so whatever a
// test left beside the root goes with it.
TempRoot::TempRoot() {
  // The root lives inside a parent of its own, so that a test can check that
  // nothing outside the root changed.
  std::string pattern = (std::filesystem::temp_directory_path() / "nibblewire-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::path(pattern) / "root";
  std::filesystem::create_directory(path_);
}

TempRoot::~TempRoot() {
  // Errors are dropped because a destructor must not throw. The owner's permissions come back
  // first, as a root that a test had locked could not be emptied.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

void TempRoot::WriteFile(const std::string& relative, const std::vector<unsigned char>& bytes) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<unsigned char> TempRoot::ReadFile(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  // Tells a file that cannot be opened, which throws, from an empty one, which gives an empty
  // vector.
  if (!in) throw std::runtime_error("cannot read " + (path_ / relative).string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nibblewire::testing
