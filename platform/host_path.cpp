/*
 * Splits host paths into names and decides whether a symbolic link's target stays textually
 * beneath the root, keeping "." and ".." as ordinary names.
 */
#include "platform/host_path.h"

namespace nibblewire {

std::deque<std::string> HostPathComponents(std::string_view path) {
  std::deque<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::optional<LinkTarget> FollowLinkTarget(std::string_view target, std::string_view root_path) {
  if (target.empty()) return std::nullopt;
  LinkTarget followed;
  if (target.front() == '/') {
    // A matching prefix must end at a name boundary: with root "/srv/d", "/srv/d/x" passes and
    // leaves "x", while "/srv/data" is refused. Root "/" already ends at one.
    const bool below = target.substr(0, root_path.size()) == root_path &&
                       (target.size() == root_path.size() || root_path == "/" || target[root_path.size()] == '/');
    if (!below) return std::nullopt;
    target.remove_prefix(root_path.size());
    followed.from_root = true;
  }
  followed.names = HostPathComponents(target);
  if (followed.names.empty()) followed.names.emplace_back(".");
  return followed;
}

}  // namespace nibblewire
