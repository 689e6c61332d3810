// SPDX-License-Identifier: GPL-3.0-or-later
// The one walk of a host path beneath the served root, shared by both host
// file system backends so that their confinement cannot drift apart. A path
// is a queue of names taken one at a time: "." stays, ".." goes back to the
// directory the walk came from and never above the root (EXDEV), and each
// symbolic link met is read and its target's names put at the head of the
// queue, at most kMaxLinksFollowed of them (then ELOOP). A relative target
// goes on from the link's directory; an absolute one counts only beneath the
// root's own path and goes on from the root; any other leads outside (EXDEV),
// an empty one nowhere (ENOENT).
//
// The backend answers the walk's questions about the directory it stands in
// through PathSteps, and holds the directories of the walk itself (its
// descriptors, its nodes); the walk moves it down, up and back to the root.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/host_file_system.h"

namespace nibblewire {

// Links one walk follows at most, as the kernel's own limit.
inline constexpr int kMaxLinksFollowed = 40;

// The names of a host path, empty ones dropped.
std::deque<std::string> HostPathComponents(std::string_view path);

// What a name in a directory is, its link not followed.
enum class StepKind : std::uint8_t { Directory, Link, Other };

// Whether a link that is the path's last name is followed (open, status) or
// is itself the entry asked for (unlink, make and remove directory).
enum class FinalLink { Follow, Keep };

// One backend's lookups in the directory the walk stands in: at first the
// root, and always the last one entered and not left. ReadLink and Enter
// come only straight after the Look of the same name.
class PathSteps {
 public:
  virtual ~PathSteps() = default;
  // What name is here; the host's error when it cannot tell (ENOENT when
  // there is no such entry).
  virtual HostResult<StepKind> Look(const std::string& name) = 0;
  // The target of the link name here.
  virtual HostResult<std::string> ReadLink(const std::string& name) = 0;
  // Stands in the directory name here.
  virtual HostError Enter(const std::string& name) = 0;
  // Stands in the directory the last Enter came from.
  virtual void Leave() = 0;
  // Stands in the root, every directory entered left.
  virtual void BackToRoot() = 0;
};

// Walks path (host names joined by '/', "" for the root) beneath the root,
// whose own path as the host names it is root_path. On success the steps
// stand in the directory that holds the final entry, and the result is the
// entry's name there: "." when the path names that directory itself. The
// final name is not looked up when it is kept, or when its lookup fails: the
// caller's own call on it then says why.
HostResult<std::string> WalkPath(PathSteps& steps, std::string_view root_path, std::string_view path,
                                 FinalLink final_link);

}  // namespace nibblewire
