// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory that only this user may enter, for files the server
// keeps outside the folder it serves.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace nibblewire {

// Where such a directory goes: the first of $RUNTIME_DIRECTORY's entries
// (the one systemd made for the service), else $TMPDIR, else /tmp.
std::filesystem::path PrivateDirectoryBase();

// Makes base/prefix-XXXXXX with mode 0700 and a name no other has (mkdtemp);
// nothing, with reason set, when it cannot be made.
std::optional<std::filesystem::path> MakePrivateDirectory(const std::filesystem::path& base, const std::string& prefix,
                                                          std::string& reason);

}  // namespace nibblewire
