// Host paths as both host file system backends walk them: names joined by
// '/', and the targets of symbolic links met on the way.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace nibblewire {

// The names of a host path, empty ones dropped.
std::deque<std::string> HostPathComponents(std::string_view path);

// The names a link's target puts ahead of the rest of a walk. A relative
// target continues from the link's directory; an absolute one counts only
// when it lies beneath root_path, and continues from the root (from_root).
// Nothing for an empty target or one that leads outside.
struct LinkTarget {
  std::deque<std::string> names;  // "." when the target is the directory itself
  bool from_root = false;
};
std::optional<LinkTarget> FollowLinkTarget(std::string_view target, std::string_view root_path);

}  // namespace nibblewire
