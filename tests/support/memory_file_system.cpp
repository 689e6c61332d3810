// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "host/path_walk.h"

namespace nibblewire {
namespace {

// Backs the host file interface with a tree of shared nodes. An operation on a path goes through
// Enter, which logs the access and fires a queued fault, and only then through Walk, so the
// operation sees whatever the fault's action changed. An operation on a handle looks the handle up
// first, so an unknown one never reaches the log. Open handles share their nodes with the tree, so
// a file taken out of its directory keeps its bytes until the last handle closes. Set-up and query
// helpers such as AddFile and Has skip Enter, and so neither show in the log nor use up faults.
enum NodeKind { kDirectoryNode, kFileNode, kLinkNode, kOtherNode };
constexpr unsigned kOwnerRead = 0400;
constexpr unsigned kOwnerWrite = 0200;

}  // namespace

// Owned jointly by the directory entry that names it and by the handles open on it. Walk turns raw
// node pointers back into owners with shared_from_this, so a node must be created through
// make_shared.
struct MemoryFileSystem::Node : std::enable_shared_from_this<Node> {
  int kind = kDirectoryNode;
  unsigned mode = kOwnerRead | kOwnerWrite;
  std::uint64_t inode = 0;
  std::int64_t change_time = 0;
  std::vector<std::uint8_t> bytes;                       // a file's
  std::map<std::string, std::shared_ptr<Node>> entries;  // a directory's
  std::string target;                                    // a link's
  bool named = true;                                     // false once removed from its directory
  std::uint64_t locked_by = 0;                           // the open file that holds its lock; 0 for none
};

// Where a walk ends: the directory that holds the final entry, its name
// there ("." for the directory itself) and the entry, when there is one.
struct MemoryFileSystem::Located {
  // Not an owner: it holds good only while the tree keeps that directory, so a Located is used at
  // once and not stored.
  Node* parent = nullptr;
  std::string name;
  // Null when the directory could be searched but has no such name, which is what the creating
  // operations need to find.
  std::shared_ptr<Node> node;
};

// The inode is set in the body because next_inode_ is declared after root_ and has no value yet
// while root_ is being initialized.
MemoryFileSystem::MemoryFileSystem() : root_(std::make_shared<Node>()) { root_->inode = next_inode_++; }

MemoryFileSystem::~MemoryFileSystem() = default;

// Moves the directory's stamp after an entry is added or taken away. With the clock at 4 the
// directory gets 5; with the clock stopped both stay as they are.
void MemoryFileSystem::Touch(Node& directory) {
  if (!clock_stopped_) directory.change_time = ++clock_;
}

// Puts a new node at path, creating the missing directories on the way and replacing an entry
// already there. Permission bits are not consulted. The pointer returned is not an owner; the tree
// keeps the node alive.
MemoryFileSystem::Node* MemoryFileSystem::Make(std::string_view path, int kind) {
  Node* directory = root_.get();
  std::deque<std::string> components = HostPathComponents(path);
  // The path must name something below the root, since back() on an empty deque is undefined.
  assert(!components.empty());
  const std::string name = components.back();
  components.pop_back();
  for (const std::string& component : components) {
    // Indexing adds an empty slot for an unknown name, and the reference lets the new directory be
    // stored straight into that slot. A directory already there is reused and its parent's stamp
    // stays put.
    std::shared_ptr<Node>& next = directory->entries[component];
    if (!next) {
      next = std::make_shared<Node>();
      next->inode = next_inode_++;
      Touch(*directory);
    }
    directory = next.get();
  }
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = next_inode_++;
  // A handle may still be open on the node being replaced, so it is marked nameless for HasName
  // before the map lets go of it.
  if (const auto replaced = directory->entries.find(name); replaced != directory->entries.end()) {
    replaced->second->named = false;
  }
  directory->entries[name] = node;
  Touch(*directory);
  return node.get();
}

void MemoryFileSystem::AddFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  Make(path, kFileNode)->bytes = std::move(bytes);
}

void MemoryFileSystem::AddDirectory(std::string_view path) { Make(path, kDirectoryNode); }

void MemoryFileSystem::AddLink(std::string_view path, std::string_view target) {
  Make(path, kLinkNode)->target = std::string(target);
}

void MemoryFileSystem::AddOther(std::string_view path) { Make(path, kOtherNode); }

void MemoryFileSystem::SetPermissions(std::string_view path, unsigned mode) {
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  assert(located.ok() && located->node);
  // Other bits are dropped: 0644 is kept as 0600, and 0444 as 0400, which makes the entry
  // read-only.
  located->node->mode = mode & (kOwnerRead | kOwnerWrite);
  located->node->change_time = ++clock_;
}

// Does nothing when the path leads nowhere. A final link is removed itself, not its target, and
// permission bits of the parent do not prevent it, unlike in Unlink.
void MemoryFileSystem::Remove(std::string_view path) {
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  if (!located.ok() || !located->node) return;
  located->node->named = false;
  located->parent->entries.erase(located->name);
  Touch(*located->parent);
}

// The final link is not followed, so a link whose target is missing still counts as present.
bool MemoryFileSystem::Has(std::string_view path) const {
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  return located.ok() && located->node != nullptr;
}

bool MemoryFileSystem::IsDirectory(std::string_view path) const {
  HostResult<Located> located = Walk(path, FinalLink::Follow);
  return located.ok() && located->node && located->node->kind == kDirectoryNode;
}

// A missing file and an empty one both give an empty vector; Has tells them apart.
std::vector<std::uint8_t> MemoryFileSystem::Bytes(std::string_view path) const {
  HostResult<Located> located = Walk(path, FinalLink::Follow);
  return located.ok() && located->node ? located->node->bytes : std::vector<std::uint8_t>{};
}

std::vector<std::string> MemoryFileSystem::Names(std::string_view directory) const {
  std::vector<std::string> names;
  HostResult<Located> located = Walk(directory, FinalLink::Follow);
  if (located.ok() && located->node) {
    for (const auto& [name, node] : located->node->entries) names.push_back(name);
  }
  return names;
}

// Faults wait in a queue and each serves once: two queued for the same operation and path fail its
// next two calls, in the order they were added.
void MemoryFileSystem::FailNext(std::string operation, std::string path, HostError error) {
  faults_.push_back({std::move(operation), std::move(path), error, nullptr});
}

void MemoryFileSystem::BeforeNext(std::string operation, std::string path, std::function<void()> action) {
  // Error 0 lets the operation carry on normally once the action has run.
  faults_.push_back({std::move(operation), std::move(path), 0, std::move(action)});
}

// Gives the error the calling operation must return, or 0 to go on. The access is logged first, so
// a call that is made to fail still appears in the log.
HostError MemoryFileSystem::Enter(std::string_view operation, std::string_view path, std::int64_t offset,
                                  std::size_t length) {
  log_.push_back({std::string(operation), std::string(path), offset, length});
  const auto fault = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
    // Paths are compared as text, without walking them, so a fault must spell the path just as the
    // operation will. For a handle that is the path given to Open.
    return (f.operation.empty() || f.operation == operation) && f.path == path;
  });
  if (fault == faults_.end()) return 0;
  // The fault is moved out and erased before its action runs. The action may itself use this file
  // system or queue more faults, which would invalidate the iterator, and a nested call must not
  // set off the same fault again.
  Fault taken = std::move(*fault);
  faults_.erase(fault);
  if (taken.action) taken.action();
  return taken.error;
}

// The walk's directories as the tree's nodes. The entry a lookup found is
// kept for the step that follows it (enter, read the link).
class MemoryFileSystem::NodeSteps final : public PathSteps {
 public:
  // The root stays at the bottom of the stack. Here() needs at least one level, so each Leave must
  // answer an earlier Enter.
  explicit NodeSteps(Node* root) { levels_.push_back(root); }

  HostResult<StepKind> Look(const std::string& name) override {
    looked_ = Find(name);
    // Find gives null both for a missing name and for a directory that may not be read. The second
    // case is told apart here, so an unreadable directory reports EACCES whether or not it holds
    // the name.
    if (looked_ == nullptr) return HostResult<StepKind>::Failure(Unreadable() ? EACCES : ENOENT);
    if (looked_->kind == kLinkNode) return StepKind::Link;
    return looked_->kind == kDirectoryNode ? StepKind::Directory : StepKind::Other;
  }
  HostResult<std::string> ReadLink([[maybe_unused]] const std::string& name) override {
    // Look must have just found this same name. The name serves only the assertion, hence the
    // maybe_unused for builds where assertions are compiled out.
    assert(looked_ != nullptr && looked_ == Find(name));
    return looked_->target;
  }
  HostError Enter([[maybe_unused]] const std::string& name) override {
    assert(looked_ != nullptr && looked_ == Find(name));
    // Descends into the node Look found; levels_ then records the way back for Leave.
    levels_.push_back(looked_);
    return 0;
  }
  void Leave() override { levels_.pop_back(); }
  void BackToRoot() override { levels_.resize(1); }

  Node* Here() const { return levels_.back(); }
  // The read bit also stands for the right to search: without it no name in the directory can be
  // looked up.
  bool Unreadable() const { return (Here()->mode & kOwnerRead) == 0; }
  // The entry name here, when the directory may be read and holds it.
  Node* Find(const std::string& name) const {
    if (Unreadable()) return nullptr;
    const auto found = Here()->entries.find(name);
    return found == Here()->entries.end() ? nullptr : found->second.get();
  }

 private:
  // Plain pointers from the root to the current directory, valid because the tree does not change
  // during a walk.
  std::vector<Node*> levels_;
  Node* looked_ = nullptr;
};

// Resolves a path without logging or faults. A missing final entry is a success with a null node,
// so that callers can create it in parent; a failure on the way there is an error.
HostResult<MemoryFileSystem::Located> MemoryFileSystem::Walk(std::string_view path, FinalLink final_link) const {
  using Result = HostResult<Located>;
  NodeSteps steps(root_.get());
  HostResult<std::string> name = WalkPath(steps, kMemoryRootPath, path, final_link);
  if (!name.ok()) return Result::Failure(name.error());
  Node* parent = steps.Here();
  // The path ended at a directory itself, so parent and node are the same one and there is no
  // entry name to look up.
  if (name.value() == ".") return Located{parent, ".", parent->shared_from_this()};
  // Checked before Find, whose null would otherwise pass for a missing entry and turn EACCES into
  // ENOENT.
  if (steps.Unreadable()) return Result::Failure(EACCES);
  Node* node = steps.Find(name.value());
  return Located{parent, std::move(name.value()), node == nullptr ? nullptr : node->shared_from_this()};
}

HostResult<HostDirectoryEntries> MemoryFileSystem::ListDirectory(std::string_view path) {
  using Result = HostResult<HostDirectoryEntries>;
  if (const HostError error = Enter("list", path)) return Result::Failure(error);
  HostResult<Located> located = Walk(path, FinalLink::Follow);
  if (!located.ok()) return Result::Failure(located.error());
  if (!located->node) return Result::Failure(ENOENT);
  if (located->node->kind != kDirectoryNode) return Result::Failure(ENOTDIR);
  // The walk checks the directories it searches, not the one it ends at, so the listed directory's
  // own read bit is tested here.
  if ((located->node->mode & kOwnerRead) == 0) return Result::Failure(EACCES);
  HostDirectoryEntries entries;
  for (const auto& [name, node] : located->node->entries) {
    const HostKind kind = node->kind == kDirectoryNode ? HostKind::Directory
                          : node->kind == kFileNode    ? HostKind::File
                                                       : HostKind::Other;
    // Links are listed unfollowed: one to a directory shows as Other with the link flag set,
    // whereas Status reports the target's kind.
    entries.Add(name, kind, node->kind == kLinkNode);
  }
  return entries;
}

HostResult<HostStatus> MemoryFileSystem::Status(std::string_view path) {
  using Result = HostResult<HostStatus>;
  if (const HostError error = Enter("status", path)) return Result::Failure(error);
  HostResult<Located> located = Walk(path, FinalLink::Follow);
  if (!located.ok()) return Result::Failure(located.error());
  if (!located->node) return Result::Failure(ENOENT);
  const Node& node = *located->node;
  HostStatus status;
  status.kind = node.kind == kDirectoryNode ? HostKind::Directory
                : node.kind == kFileNode    ? HostKind::File
                                            : HostKind::Other;
  status.read_only = (node.mode & kOwnerWrite) == 0;
  if (status.read_only) status.write_error = EACCES;
  // A node keeps a single time, which fills both time fields. The last field is false while the
  // clock is stopped.
  status.stamp = {0, node.inode, node.change_time, node.change_time, !clock_stopped_};
  return status;
}

HostResult<int> MemoryFileSystem::Open(std::string_view path, HostOpen how) {
  using Result = HostResult<int>;
  if (const HostError error = Enter("open", path)) return Result::Failure(error);
  // With a limit of 2, the third handle open at once is refused. Duplicates count too, as each has
  // its own entry in handles_.
  if (handles_.size() >= handle_limit_) return Result::Failure(EMFILE);
  // A new file must not be created through a link: with Keep, a link at the final name is an
  // existing entry and gives EEXIST even if its target is missing.
  HostResult<Located> located = Walk(path, how == HostOpen::CreateNew ? FinalLink::Keep : FinalLink::Follow);
  if (!located.ok()) return Result::Failure(located.error());
  std::shared_ptr<Node> node = located->node;
  if (how == HostOpen::CreateNew) {
    if (node) return Result::Failure(EEXIST);
    if ((located->parent->mode & kOwnerWrite) == 0) return Result::Failure(EACCES);
    node = std::make_shared<Node>();
    node->kind = kFileNode;
    node->inode = next_inode_++;
    located->parent->entries[located->name] = node;
    Touch(*located->parent);
  } else {
    if (!node) return Result::Failure(ENOENT);
    if (node->kind == kDirectoryNode) return Result::Failure(EISDIR);
    if (node->kind != kFileNode) return Result::Failure(EACCES);
    // Every way of opening an existing file except ReadOnly needs both bits: mode 0400 meets 0400
    // for ReadOnly but not 0600 for the others.
    const unsigned needed = how == HostOpen::ReadOnly ? kOwnerRead : kOwnerRead | kOwnerWrite;
    if ((node->mode & needed) != needed) return Result::Failure(EACCES);
    // Emptied only after all checks have passed, so a refused open leaves the contents alone.
    if (how == HostOpen::Truncate) node->bytes.clear();
  }
  const int handle = next_handle_++;
  // Each Open gets a new description number, so two opens of one file compete for its lock. Handle
  // numbers are not reused, so a closed one keeps giving EBADF.
  handles_[handle] = {node, std::string(path), how == HostOpen::ReadOnly, next_description_++};
  return handle;
}

HostTransfer MemoryFileSystem::ReadAt(int handle, std::int64_t offset, std::span<std::uint8_t> bytes) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return {0, EBADF};
  if (const HostError error = Enter("read", open->second.path, offset, bytes.size())) return {0, error};
  const std::vector<std::uint8_t>& data = open->second.node->bytes;
  // Reading at or past the end is no error: zero bytes and 0 mark the end of the file.
  if (offset >= static_cast<std::int64_t>(data.size())) return {0, 0};
  // Of a 10-byte file, a read of 4 bytes at offset 8 gets min(4, 2) = 2.
  const std::size_t count = std::min(bytes.size(), data.size() - static_cast<std::size_t>(offset));
  std::copy_n(data.begin() + offset, count, bytes.begin());
  return {count, 0};
}

HostTransfer MemoryFileSystem::WriteAt(int handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return {0, EBADF};
  if (const HostError error = Enter("write", open->second.path, offset, bytes.size())) return {0, error};
  if (open->second.read_only) return {0, EBADF};
  if (offset >= file_size_limit_) return {0, EFBIG};
  // A write that crosses the limit is cut short without an error. With a limit of 100, 5 bytes at
  // offset 98 store 2, and the next write at 100 gets EFBIG.
  const std::size_t count = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(file_size_limit_ - offset));
  std::vector<std::uint8_t>& data = open->second.node->bytes;
  // Growth fills any gap with zeros: 2 bytes written at offset 5 of a 3-byte file make it 7 long,
  // with bytes 3 and 4 zero.
  if (data.size() < static_cast<std::size_t>(offset) + count) data.resize(static_cast<std::size_t>(offset) + count);
  std::copy_n(bytes.begin(), count, data.begin() + offset);
  return {count, 0};
}

HostResult<std::int64_t> MemoryFileSystem::Size(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return HostResult<std::int64_t>::Failure(EBADF);
  if (const HostError error = Enter("size", open->second.path)) return HostResult<std::int64_t>::Failure(error);
  return static_cast<std::int64_t>(open->second.node->bytes.size());
}

HostResult<HostStamp> MemoryFileSystem::StampOf(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return HostResult<HostStamp>::Failure(EBADF);
  if (const HostError error = Enter("stamp", open->second.path)) return HostResult<HostStamp>::Failure(error);
  const Node& node = *open->second.node;
  return HostStamp{0, node.inode, node.change_time, node.change_time, false};
}

HostError MemoryFileSystem::Close(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  // Copied because erasing the entry destroys it, while the node, description and path are still
  // needed below.
  const OpenFile closed = open->second;
  handles_.erase(open);
  // The last handle on an open file lets its lock go.
  const bool last = std::none_of(handles_.begin(), handles_.end(),
                                 [&](const auto& other) { return other.second.description == closed.description; });
  if (last && closed.node->locked_by == closed.description) closed.node->locked_by = 0;
  // Comes last, so an injected close error is reported although the handle is already gone;
  // closing again gives EBADF.
  return Enter("close", closed.path);
}

// Removes a file, link or other entry, but not a directory. It is the parent's write bit that
// counts, not the entry's own, so a read-only file can be unlinked.
HostError MemoryFileSystem::Unlink(std::string_view path) {
  if (const HostError error = Enter("unlink", path)) return error;
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  if (!located.ok()) return located.error();
  if (!located->node) return ENOENT;
  if (located->node->kind == kDirectoryNode) return EISDIR;
  if ((located->parent->mode & kOwnerWrite) == 0) return EACCES;
  located->node->named = false;
  located->parent->entries.erase(located->name);
  Touch(*located->parent);
  return 0;
}

HostError MemoryFileSystem::MakeDirectory(std::string_view path) {
  if (const HostError error = Enter("mkdir", path)) return error;
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  if (!located.ok()) return located.error();
  if (located->node) return EEXIST;
  if ((located->parent->mode & kOwnerWrite) == 0) return EACCES;
  // A new node is a readable, writable directory by default, so only its inode is set.
  auto node = std::make_shared<Node>();
  node->inode = next_inode_++;
  located->parent->entries[located->name] = node;
  Touch(*located->parent);
  return 0;
}

HostError MemoryFileSystem::RemoveDirectory(std::string_view path) {
  if (const HostError error = Enter("rmdir", path)) return error;
  HostResult<Located> located = Walk(path, FinalLink::Keep);
  if (!located.ok()) return located.error();
  if (!located->node) return ENOENT;
  // The final link is kept, so a link to a directory is refused here too.
  if (located->node->kind != kDirectoryNode) return ENOTDIR;
  if (located->name == ".") return EINVAL;  // a path that ends in the directory itself
  if (!located->node->entries.empty()) return ENOTEMPTY;
  if ((located->parent->mode & kOwnerWrite) == 0) return EACCES;
  located->parent->entries.erase(located->name);
  Touch(*located->parent);
  return 0;
}

// Moves the node itself, so its inode, contents and open handles carry over. An existing target is
// never replaced, and faults are matched against from only.
HostError MemoryFileSystem::Rename(std::string_view from, std::string_view to) {
  if (const HostError error = Enter("rename", from)) return error;
  HostResult<Located> source = Walk(from, FinalLink::Keep);
  if (!source.ok()) return source.error();
  if (!source->node) return ENOENT;
  HostResult<Located> target = Walk(to, FinalLink::Keep);
  if (!target.ok()) return target.error();
  if (target->node) return EEXIST;
  if ((source->parent->mode & kOwnerWrite) == 0 || (target->parent->mode & kOwnerWrite) == 0) return EACCES;
  std::shared_ptr<Node> node = source->node;
  source->parent->entries.erase(source->name);
  target->parent->entries[target->name] = std::move(node);
  Touch(*source->parent);
  Touch(*target->parent);
  return 0;
}

// Compares node identity, not paths, so a link to the open file counts as the same. An injected
// fault makes the answer false.
bool MemoryFileSystem::SameFile(int handle, std::string_view path) {
  const auto open = handles_.find(handle);
  if (open == handles_.end() || Enter("same", path) != 0) return false;
  HostResult<Located> located = Walk(path, FinalLink::Follow);
  return located.ok() && located->node == open->second.node;
}

bool MemoryFileSystem::HasName(int handle) {
  const auto open = handles_.find(handle);
  return open != handles_.end() && open->second.node->named;
}

// The copy keeps the same description number, so both handles share one lock and it lasts until
// the second is closed. The call is neither logged nor open to faults.
HostResult<int> MemoryFileSystem::Duplicate(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return HostResult<int>::Failure(EBADF);
  if (handles_.size() >= handle_limit_) return HostResult<int>::Failure(EMFILE);
  const int duplicate = next_handle_++;
  handles_[duplicate] = open->second;
  return duplicate;
}

HostError MemoryFileSystem::Truncate(int handle, std::int64_t length) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  // The log carries the new length in its offset field.
  if (const HostError error = Enter("truncate", open->second.path, length)) return error;
  if (open->second.read_only) return EINVAL;  // as ftruncate on a descriptor opened for reading
  open->second.node->bytes.resize(static_cast<std::size_t>(length));
  return 0;
}

HostError MemoryFileSystem::LockExclusive(int handle, LockWait wait) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  if (const HostError error = Enter("lock", open->second.path)) return error;
  Node& node = *open->second.node;
  // Ownership goes by description, not handle: locking again through the same handle or a
  // duplicate succeeds, while a separate Open of the file is refused.
  if (node.locked_by != 0 && node.locked_by != open->second.description) {
    return wait == LockWait::Try ? EWOULDBLOCK : EDEADLK;
  }
  node.locked_by = open->second.description;
  return 0;
}

HostError MemoryFileSystem::Unlock(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  if (const HostError error = Enter("unlock", open->second.path)) return error;
  // Unlocking without holding the lock succeeds and leaves another holder's lock in place.
  if (open->second.node->locked_by == open->second.description) open->second.node->locked_by = 0;
  return 0;
}

// The bytes are already in the node, so a flush only leaves its log entry and gives faults a place
// to strike.
HostError MemoryFileSystem::Flush(int handle) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  return Enter("flush", open->second.path);
}

}  // namespace nibblewire
