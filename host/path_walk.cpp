// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/path_walk.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace nibblewire {
namespace {

// The names a link's target puts ahead of the rest of a walk, and whether
// they go on from the root. Nothing for a target that leads outside.
struct LinkTarget {
  std::deque<std::string> names;  // "." when the target is the directory itself
  bool from_root = false;
};

// The target must not be empty, since front() is read at once; WalkPath turns an empty one into
// ENOENT first.
std::optional<LinkTarget> FollowLinkTarget(std::string_view target, std::string_view root_path) {
  LinkTarget followed;
  if (target.front() == '/') {
    // The match must end at a name boundary: with root /srv/zx, /srv/zx/a is below it but
    // /srv/zx2/a is not. A root of "/" already ends in its slash.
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

}  // namespace

std::deque<std::string> HostPathComponents(std::string_view path) {
  std::deque<std::string> components;
  std::size_t start = 0;
  // Runs of slashes and slashes at either end give empty spans, which are dropped: "/a//b/" yields
  // a and b.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

HostResult<std::string> WalkPath(PathSteps& steps, std::string_view root_path, std::string_view path,
                                 FinalLink final_link) {
  using Result = HostResult<std::string>;
  std::deque<std::string> pending = HostPathComponents(path);
  // Must move in step with Enter, Leave and BackToRoot: it alone keeps Leave from being called at
  // the root.
  std::size_t depth = 0;  // directories entered below the root
  int links_followed = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (name == "." || name == "..") {
      if (name == "..") {
        if (depth == 0) return Result::Failure(EXDEV);  // above the root
        steps.Leave();
        --depth;
      }
      if (last) return std::string(".");
      continue;
    }
    if (last && final_link == FinalLink::Keep) return name;
    const HostResult<StepKind> kind = steps.Look(name);
    if (!kind.ok()) {
      // A missing final name is still a result, so that a caller can create it; a missing name
      // earlier on ends the walk.
      if (last) return name;
      return Result::Failure(kind.error());
    }
    if (kind.value() == StepKind::Link) {
      // Counted over the whole walk, not per name, so links that point at each other end here too.
      if (++links_followed > kMaxLinksFollowed) return Result::Failure(ELOOP);
      const HostResult<std::string> target = steps.ReadLink(name);
      if (!target.ok()) return Result::Failure(target.error());
      if (target.value().empty()) return Result::Failure(ENOENT);
      std::optional<LinkTarget> followed = FollowLinkTarget(target.value(), root_path);
      if (!followed) return Result::Failure(EXDEV);
      if (followed->from_root) {
        steps.BackToRoot();
        depth = 0;
      }
      // The link itself was never entered, so a relative target starts from its directory. With
      // x.tap still pending, a target of ../tapes makes the queue "..", tapes, x.tap, and that
      // ".." meets the same depth check as one in the path.
      pending.insert(pending.begin(), std::make_move_iterator(followed->names.begin()),
                     std::make_move_iterator(followed->names.end()));
      continue;
    }
    if (last) return name;
    if (kind.value() != StepKind::Directory) return Result::Failure(ENOTDIR);
    if (const HostError error = steps.Enter(name)) return Result::Failure(error);
    ++depth;
  }
  // Reached only when the path held no names, as "" or "/" does.
  return std::string(".");
}

}  // namespace nibblewire
