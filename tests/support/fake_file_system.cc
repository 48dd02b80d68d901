/*
 * Keeps a tree of names in memory, each name holding a shared Node, and builds files, held
 * directories and locks on it. FakeDirectory joins an entry's name to its own path and hands the
 * call to FakeFileSystem, while FakeFile works on the Node itself, so an open file outlives the
 * removal or replacement of its name. Check counts and journals a call and may answer a planned
 * fault, as a rule before anything changes; Close and Rename do part of their work first.
 * Node::open ties open files to names: it decides what is busy and when a hidden file goes. The
 * console shares no state with the file system.
 */
#include "support/fake_file_system.h"

#include <algorithm>
#include <utility>

#include "platform/path.h"

namespace gv::test {

SysError DiskFull() { return SysError::Of(kErrDiskFull, "disk full"); }
SysError AccessDenied() { return SysError::Of(kErrAccessDenied, "access denied"); }
SysError IoError() { return SysError::Of(kErrIo, "input/output error"); }

namespace {

using Node = FakeFileSystem::Node;

SysError Missing() { return SysError::Of(kErrFileNotFound, "file not found"); }
SysError Busy() { return SysError::Of(kErrBusy, "device or resource busy"); }

class FakeFile : public File {
 public:
  FakeFile(FakeFileSystem* fs, std::string path, std::shared_ptr<Node> node)
      : fs_(fs), path_(std::move(path)), node_(std::move(node)) {
    ++node_->open;
  }
  // A copy would lower node_->open a second time when destroyed, and the busy and hiding rules
  // rest on that count.
  FakeFile(const FakeFile&) = delete;
  FakeFile& operator=(const FakeFile&) = delete;
  // Dropping a file that was not closed only gives its count back. It does not reach Check, so the
  // journal shows no kClose and no planned fault can strike.
  ~FakeFile() override {
    if (!closed_) --node_->open;
  }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    SysError e = fs_->Check(Op::kRead, path_);
    if (e.Failed()) return e;
    // The inner min keeps the unsigned subtraction from wrapping when a Seek went past the end:
    // with 10 bytes and pos_ 12 it gives 10 - 10 = 0, which the caller sees as the end of the
    // file.
    std::size_t n = std::min(size, node_->bytes.size() - std::min(pos_, node_->bytes.size()));
    std::copy_n(node_->bytes.data() + pos_, n, buffer);
    pos_ += n;
    *got = n;
    return e;
  }
  SysError Write(const unsigned char* data, std::size_t size) override {
    SysError e = fs_->Check(Op::kWrite, path_);
    // Bytes go on the end of the node whatever Seek has set; pos_ serves Read. Other files open on
    // the same node see them at once.
    if (!e.Failed()) node_->bytes.append(reinterpret_cast<const char*>(data), size);
    return e;
  }
  SysError Seek(std::uint64_t offset) override {
    SysError e = fs_->Check(Op::kSeek, path_);
    if (!e.Failed()) pos_ = static_cast<std::size_t>(offset);
    return e;
  }
  SysError Sync() override { return fs_->Check(Op::kSync, path_); }
  // The file counts as closed before Check is asked, so a planned kClose failure reports an error
  // but leaves nothing open. The count must drop before Closed, which removes a hidden name only
  // at zero. A second Close answers none and is not journalled.
  SysError Close() override {
    if (closed_) return SysError::None();
    closed_ = true;
    --node_->open;
    fs_->Closed(*node_);
    return fs_->Check(Op::kClose, path_);
  }
  SysError Info(FileInfo* info) override {
    SysError e = fs_->Check(Op::kInfo, path_);
    if (!e.Failed()) *info = fs_->InfoOf(*node_, path_);
    return e;
  }
  SysError Truncate() override {
    SysError e = fs_->Check(Op::kTruncate, path_);
    if (!e.Failed()) node_->bytes.clear();
    pos_ = 0;
    return e;
  }
  SysError SetMode(std::uint32_t mode) override {
    SysError e = fs_->Check(Op::kSetMode, path_);
    if (!e.Failed()) node_->mode = mode;
    return e;
  }
  SysError SetOwner(std::uint32_t owner, std::uint32_t group) override {
    SysError e = fs_->Check(Op::kSetOwner, path_);
    // As for anybody but root: a file cannot be given away.
    if (!e.Failed() && owner != fs_->user) return AccessDenied();
    if (!e.Failed()) node_->group = group;
    return e;
  }
  SysError MayWrite() override {
    SysError e = fs_->Check(Op::kMayWrite, path_);
    if (e.Failed()) return e;
    if (node_->kind != Node::Kind::kRegular) {
      return SysError::Of(kErrAccessDenied, "not a regular file");
    }
    // One write bit for anybody is enough, and who the user is plays no part: 0444 & 0222 is 0 and
    // is refused, while 0644 & 0222 is 0200 and passes.
    if ((node_->mode & 0222) == 0) return SysError::Of(kErrAccessDenied, "read-only file");
    return e;
  }
  // Makes this file's attributes match the source's, going on past failures so that one refused
  // attribute does not stop the rest. An attribute whose copy fails keeps the value it had here,
  // if any. Both files must be FakeFiles: the cast to a reference throws std::bad_cast otherwise.
  AttributeCopy CopyAttributesFrom(File& from) override {
    AttributeCopy result;
    const Node& source = *dynamic_cast<FakeFile&>(from).node_;
    // Attributes the source lacks go first, without a call to Check. erase returns the next
    // iterator, so the loop must not advance by itself.
    for (auto it = node_->attributes.begin(); it != node_->attributes.end();) {
      it = source.attributes.count(it->first) ? std::next(it) : node_->attributes.erase(it);
    }
    for (const auto& [name, value] : source.attributes) {
      bool acl = name == "acl";
      // The access rules are journalled under the plain path and the others under the path with "
      // other" added, so a fault can be planned for either alone. For file "a" and a source with
      // "acl", "x" and "y", the calls are on "a", "a other" and "a other".
      SysError e = fs_->Check(Op::kAttributes, acl ? path_ : path_ + " other");
      if (!e.Failed()) {
        node_->attributes[name] = value;
      } else if (acl) {
        result.accessRules = e;
      } else if (!result.other.Failed()) {
        // The first failure among the other attributes is kept with its name; later ones do not
        // overwrite it.
        result.other = e;
        result.otherName = name;
      }
    }
    return result;
  }

 public:
  const std::shared_ptr<Node>& node() const { return node_; }
  const std::string& path() const { return path_; }

 private:
  FakeFileSystem* fs_;
  std::string path_;
  std::shared_ptr<Node> node_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<Node> FakeFileSystem::SeenApart(const Node& node) {
  auto apart = std::make_shared<Node>(node);
  apart->inode = nextInode_++;
  // The copy took over the count of files open on the original, but nobody has opened this node
  // yet.
  apart->open = 0;
  return apart;
}

std::shared_ptr<Node> FakeFileSystem::NewNode(std::uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->mode = mode;
  // The counter also numbers the nodes of SeenApart and the hidden names of Rename, so none of
  // them shares a number with another.
  node->inode = nextInode_++;
  node->owner = user;
  return node;
}

// Gives the name a fresh node with a new inode even where one was there. Files open on the old
// node keep its bytes; to change a file in place, use Edit.
void FakeFileSystem::Put(const std::string& path, const std::string& bytes, std::uint32_t mode) {
  auto node = NewNode(mode);
  node->bytes = bytes;
  nodes_[path] = node;
}

void FakeFileSystem::PutSymlink(const std::string& path, const std::string& target) {
  auto node = NewNode(0777);
  node->kind = Node::Kind::kSymlink;
  node->bytes = target;
  nodes_[path] = node;
}

void FakeFileSystem::PutFifo(const std::string& path) {
  auto node = NewNode(0644);
  node->kind = Node::Kind::kFifo;
  nodes_[path] = node;
}

void FakeFileSystem::AddDirectory(const std::string& path, std::uint64_t device) {
  directories_[path] = device;
}

void FakeFileSystem::SetDirectory(const std::string& path, std::uint32_t owner, std::uint32_t mode,
                                  std::uint32_t group) {
  // A directory that was added before keeps its device, which a plain AddDirectory here would set
  // back to 1.
  if (directories_.count(path) == 0) AddDirectory(path);
  directoryOwners_[path] = {owner, mode, group};
}

std::set<std::string> FakeFileSystem::Names() const {
  std::set<std::string> names;
  for (const auto& entry : nodes_) names.insert(entry.first);
  return names;
}

// Looks at the path itself, then at its direct parent, and no higher. With "/mnt" added as device
// 2, "/mnt/a" is on 2, but "/mnt/sub/a" is on 1 unless "/mnt/sub" is added too.
std::uint64_t FakeFileSystem::DeviceOf(const std::string& path) const {
  auto dir = directories_.find(directories_.count(path) ? path : DirName(path));
  return dir == directories_.end() ? 1 : dir->second;
}

// A target is looked up just as it was stored, not joined to the link's directory, so it must be
// spelled like a key of nodes_. A loop ends after eight hops at the name of a link, and a name
// that is not there is returned as it is.
std::string FakeFileSystem::Follow(const std::string& path) const {
  std::string at = path;
  for (int hops = 0; hops < 8; ++hops) {
    auto it = nodes_.find(at);
    if (it == nodes_.end() || it->second->kind != Node::Kind::kSymlink) return at;
    at = it->second->bytes;
  }
  return at;
}

FileInfo FakeFileSystem::InfoOf(const Node& node, const std::string& path) const {
  FileInfo info;
  info.device = DeviceOf(path);
  info.inode = node.inode;
  info.mode = node.mode;
  info.owner = node.owner;
  info.group = node.group;
  // Links are counted as the names that share this very node. A file that was removed while open
  // therefore has 0, and one made by Link has 2 unless linksGiveOwnInodes split it.
  info.links = oneLinkEach ? 1
                           : static_cast<std::uint32_t>(std::count_if(
                                 nodes_.begin(), nodes_.end(),
                                 [&](const auto& entry) { return entry.second.get() == &node; }));
  info.regular = node.kind == Node::Kind::kRegular;
  info.symlink = node.kind == Node::Kind::kSymlink;
  // Any change of the bytes in place, as a system's time of the last write.
  info.modified = static_cast<std::int64_t>(std::hash<std::string>{}(node.bytes));
  return info;
}

std::string FakeFileSystem::CallOf(Op op, const std::string& path) {
  return std::to_string(static_cast<int>(op)) + " " + path;
}

// stoi stops at the space after the number, so "7 a -> b" gives 7, which is kRename. CallOf must
// keep the number in front for this to work.
Op FakeFileSystem::OpOf(const std::string& call) { return static_cast<Op>(std::stoi(call)); }

// The call is counted and journalled before onCall runs, and the faults are searched after it, so
// a hook may change the tree or plan a fault that strikes this same call.
SysError FakeFileSystem::Check(Op op, const std::string& path) {
  ++calls_;
  journal_.push_back(CallOf(op, path));
  if (onCall) onCall(op, path);
  for (PlannedFault& p : faults_) {
    // A fault counts a call only if its operation and path match, so the count must stay last in
    // the condition. With nth 2 on kWrite, the first write passes with seen 1, the second fails
    // and the third passes with seen 3. The first fault that strikes ends the search, so those
    // planned after it do not count the call.
    if ((p.fault.op == Op::kAny || p.fault.op == op) &&
        (p.fault.path.empty() || p.fault.path == path) &&
        (++p.seen == p.fault.nth || p.fault.nth == 0)) {
      return p.fault.error;
    }
  }
  return SysError::None();
}

bool FakeFileSystem::IsDirectory(const std::string& path) const {
  if (directories_.count(path) > 0) return true;
  // Any directory that holds a file is there, added or not.
  const std::string inside = path == "/" ? path : path + "/";
  // The names are sorted, so if any begins with "/a/", the first one not less than "/a/" does.
  // With only "/a.txt" and "/ab" the search lands on "/ab", the prefix does not match, and "/a" is
  // no directory.
  auto it = nodes_.lower_bound(inside);
  return it != nodes_.end() && it->first.compare(0, inside.size(), inside) == 0;
}

SysError FakeFileSystem::UpdateRefusal(const std::string& path) {
  SysError e = Check(Op::kProbe, path);
  if (e.Failed()) return e;
  // Directories are asked about first because they are not kept in nodes_; Has would call them
  // missing.
  if (IsDirectory(path)) return SysError::Of(kErrAccessDenied, "is a directory");
  if (!Has(path)) return Missing();
  if (At(path).kind != Node::Kind::kRegular) {
    return SysError::Of(kErrAccessDenied, "not a regular file");
  }
  return e;
}

SysError FakeFileSystem::MayWriteDirectory(const std::string& path) {
  SysError e = Check(Op::kMayWrite, path);
  if (e.Failed()) return e;
  auto owned = directoryOwners_.find(path);
  if (user == 0 || owned == directoryOwners_.end()) return e;
  const DirectoryOwner& dir = owned->second;
  // The owner is judged by 0200 and everybody else by 0002; the group bits are not looked at. With
  // owner 7 and mode 0755, user 7 may write and user 8 may not. Root, and directories without a
  // SetDirectory, passed above.
  if ((dir.mode & (dir.owner == user ? 0200 : 0002)) == 0) return AccessDenied();
  return e;
}

SysError FakeFileSystem::Stat(const std::string& path, bool followLinks, FileInfo* info) {
  SysError e = Check(Op::kStat, path);
  if (e.Failed()) return e;
  std::string at = followLinks ? Follow(path) : path;
  *info = FileInfo();
  info->device = DeviceOf(at);
  if (IsDirectory(at)) {
    // A directory is known by its name.
    info->inode = std::hash<std::string>{}(at);
    info->directory = true;
    info->mode = 0755;
    auto owned = directoryOwners_.find(at);
    if (owned != directoryOwners_.end()) {
      info->owner = owned->second.owner;
      info->mode = owned->second.mode;
      info->group = owned->second.group;
    }
    return e;
  }
  if (!Has(at)) return Missing();
  *info = InfoOf(At(at), at);
  return e;
}

// One step makes two journal entries, kResolve and then the kStat of the Stat inside, and either
// can be made to fail. Links are not followed, so that the caller gets the target and walks it
// itself.
SysError FakeFileSystem::Step(const std::string& path, FileInfo* info, std::string* target,
                              bool* directory) {
  SysError e = Check(Op::kResolve, path);
  if (e.Failed()) return e;
  e = Stat(path, false, info);
  *directory = info->directory;
  if (!e.Failed() && info->symlink) *target = At(path).bytes;
  return e;
}

SysError FakeFileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  SysError e = Check(Op::kOpenRead, path);
  if (e.Failed()) return e;
  if (!Has(path)) return Missing();
  // Never through a link, as the held directories open files.
  if (At(path).kind == Node::Kind::kSymlink) {
    return SysError::Of(kErrSymlinkLoop, "too many levels of symbolic links");
  }
  *file = std::make_unique<FakeFile>(this, path, nodes_[path]);
  return e;
}

SysError FakeFileSystem::OpenToLook(const std::string& path, const FileInfo& walked, bool update,
                                    std::unique_ptr<File>* file) {
  // For reading only; what is no regular file is refused for update, as the
  // real systems judge it.
  SysError e = update ? UpdateRefusal(path) : SysError::None();
  if (!e.Failed()) e = OpenRead(path, file);
  if (e.Failed()) return e;
  FileInfo now;
  e = (*file)->Info(&now);
  // The name may have been given to another file between the walk and the open, for instance by an
  // onCall hook. The opened file is then compared with the one the walk saw, and a different one
  // is answered as missing.
  if (!e.Failed() && !SameFile(now, walked)) e = Missing();
  // The caller gets no file along with an error, and dropping it here takes it off the node's open
  // count.
  if (e.Failed()) file->reset();
  return e;
}

SysError FakeFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<File>* file) {
  SysError e = Check(Op::kCreateNew, path);
  if (e.Failed()) return e;
  if (Has(path)) return SysError::Of(kErrExists, "file already exists");
  // A mode of 0666 becomes 0644, and 0777 becomes 0755.
  nodes_[path] = NewNode(mode & 0755);  // as under a umask of 022
  *file = std::make_unique<FakeFile>(this, path, nodes_[path]);
  return e;
}

SysError FakeFileSystem::Link(const std::string& from, const std::string& to) {
  // The path of a call on two names is both of them joined, so a planned fault must give it as "a
  // -> b". LinkFile journals the same operation with the new name alone.
  SysError e = Check(Op::kLink, from + " -> " + to);
  if (e.Failed()) return e;
  if (!Has(from)) return Missing();
  if (Has(to)) return SysError::Of(kErrExists, "file already exists");
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  nodes_[to] = nodes_[from];
  // The new name gets a copy of the node, so from here on a write through one name does not show
  // under the other.
  if (linksGiveOwnInodes) nodes_[to] = SeenApart(*nodes_[from]);
  return e;
}

SysError FakeFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  SysError e = Check(Op::kRenameNoReplace, from + " -> " + to);
  if (e.Failed()) return e;
  if (!Has(from)) return Missing();
  if (Has(to)) return SysError::Of(kErrExists, "file already exists");
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  nodes_[to] = nodes_[from];
  nodes_.erase(from);
  return e;
}

void FakeFileSystem::Closed(Node& node) {
  // The caller's file still holds a share of the node, so the reference outlives this erase.
  if (node.open == 0 && !node.hiddenAs.empty()) nodes_.erase(node.hiddenAs);
}

SysError FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  // This comes before Check on purpose: the target is hidden even if a planned fault then makes
  // the rename fail, and `to` is left without a file. Since `to` is then gone, the busy test below
  // does not see it.
  if (renameHidesOpenTargets && Has(to) && nodes_[to]->open > 0 && Has(from)) {
    const std::string hidden = JoinPath(DirName(to), ".fuse_hidden" + std::to_string(nextInode_++));
    nodes_[to]->hiddenAs = hidden;
    nodes_[hidden] = nodes_[to];
    nodes_.erase(to);
  }
  SysError e = Check(Op::kRename, from + " -> " + to);
  if (e.Failed()) return e;
  if (!Has(from)) return Missing();
  // Has must come before the lookup by [], which would otherwise add an empty entry for a name
  // that is not there.
  if (openFilesAreBusy && Has(to) && nodes_[to]->open > 0) return Busy();
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  // Two names of one file: rename does nothing, as POSIX says.
  if (Has(to) && nodes_[to] == nodes_[from]) return e;
  auto node = nodes_[from];
  nodes_.erase(from);
  // A file that stood here loses this name, but files open on it keep their share of the old node
  // and go on reading it.
  nodes_[to] = node;
  return e;
}

SysError FakeFileSystem::Exchange(const std::string& from, const std::string& to) {
  SysError e = Check(Op::kExchange, from + " <-> " + to);
  if (e.Failed()) return e;
  if (!Has(from) || !Has(to)) return Missing();
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  if (openFilesAreBusy && (nodes_[to]->open > 0 || nodes_[from]->open > 0)) return Busy();
  // Only the names change places. Each node keeps its inode, mode and bytes, and open files stay
  // with the node they were opened on.
  std::swap(nodes_[from], nodes_[to]);
  return e;
}

namespace {

// A held directory of the fake: by name, inside the fake's one map.
class FakeDirectory : public Directory {
 public:
  FakeDirectory(FakeFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }
  SysError Info(FileInfo* info) override { return fs_.Stat(path_, false, info); }
  SysError Stat(const std::string& name, FileInfo* info) override {
    return fs_.Stat(At(name), false, info);
  }
  SysError Step(const std::string& name, FileInfo* info, std::string* target,
                std::unique_ptr<Directory>* into) override {
    // A step upwards is answered without Check, so it is neither journalled nor open to faults. It
    // cannot leave "." or "/", the two directories a walk starts from.
    if (name == "..") {
      if (path_ == "." || path_ == "/") return SysError::Of(kErrInvalid, "not in the fake");
      *info = FileInfo();
      info->directory = true;
      *into = std::make_unique<FakeDirectory>(fs_, ParentName(path_));
      return SysError::None();
    }
    bool directory = false;
    SysError e = fs_.Step(At(name), info, target, &directory);
    if (!e.Failed() && directory) *into = std::make_unique<FakeDirectory>(fs_, At(name));
    return e;
  }
  SysError OpenRead(const std::string& name, std::unique_ptr<File>* file) override {
    return fs_.OpenRead(At(name), file);
  }
  SysError OpenToLook(const std::string& name, const FileInfo& walked, bool update,
                      std::unique_ptr<File>* file) override {
    return fs_.OpenToLook(At(name), walked, update, file);
  }
  SysError MayWrite() override { return fs_.MayWriteDirectory(path_); }
  SysError CreateNew(const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    return fs_.CreateNew(At(name), mode, file);
  }
  SysError Link(const std::string& from, const std::string& to) override {
    return fs_.Link(At(from), At(to));
  }
  SysError LinkFile(File& file, const std::string& name) override {
    return fs_.LinkFile(file, At(name));
  }
  SysError Rename(const std::string& from, Directory& to, const std::string& toName) override {
    // The other directory is used by its Path alone, so the whole rename is done by full names
    // within this one file system.
    return fs_.Rename(At(from), JoinPath(to.Path(), toName));
  }
  SysError RenameNoReplace(const std::string& from, Directory& to,
                           const std::string& toName) override {
    return fs_.RenameNoReplace(At(from), JoinPath(to.Path(), toName));
  }
  SysError Exchange(const std::string& from, Directory& to, const std::string& toName) override {
    return fs_.Exchange(At(from), JoinPath(to.Path(), toName));
  }
  SysError Remove(const std::string& name) override { return fs_.Remove(At(name)); }
  SysError Sync() override { return fs_.SyncDirectory(path_); }
  SysError List(std::vector<std::string>* names) override {
    // Listing is journalled as a kStat of the directory, so a fault planned for kStat on this path
    // strikes here too.
    SysError e = fs_.Check(Op::kStat, path_);
    if (e.Failed()) return e;
    names->clear();
    for (const std::string& name : fs_.Names()) {
      // Only direct entries match, in the sorted order of Names. Directories have no entry in
      // nodes_, so they are not listed.
      if (DirName(name) == path_) {
        names->push_back(BaseName(name));
      }
    }
    return e;
  }
  SysError TryLock(const std::string& name, std::unique_ptr<Lock>* lock) override {
    return fs_.TryLock(At(name), lock);
  }

 private:
  std::string At(const std::string& name) const { return JoinPath(path_, name); }

  FakeFileSystem& fs_;
  std::string path_;
};

}  // namespace

SysError FakeFileSystem::OpenCurrentDirectory(std::unique_ptr<Directory>* dir) {
  *dir = std::make_unique<FakeDirectory>(*this, ".");
  return SysError::None();
}

SysError FakeFileSystem::OpenRootDirectory(std::unique_ptr<Directory>* dir) {
  *dir = std::make_unique<FakeDirectory>(*this, "/");
  return SysError::None();
}

SysError FakeFileSystem::Remove(const std::string& path) {
  SysError e = Check(Op::kRemove, path);
  if (e.Failed()) return e;
  if (openFilesAreBusy && Has(path) && nodes_[path]->open > 0) return Busy();
  if (nodes_.erase(path) == 0) return Missing();
  return e;
}

SysError FakeFileSystem::SyncDirectory(const std::string& directory) {
  return Check(Op::kSyncDir, directory);
}

// Works from the open file and not from a name, so a file whose name was removed can be given a
// new one. The device is that of the path it was opened under.
SysError FakeFileSystem::LinkFile(File& file, const std::string& to) {
  SysError e = Check(Op::kLink, to);
  if (e.Failed()) return e;
  auto* open = dynamic_cast<FakeFile*>(&file);
  if (open == nullptr) return SysError::Of(kErrInvalid, "not a file of this system");
  if (Has(to)) return SysError::Of(kErrExists, "file already exists");
  if (DeviceOf(to) != DeviceOf(open->path())) {
    return SysError::Of(kErrCrossDevice, "cross");
  }
  nodes_[to] = linksGiveOwnInodes ? SeenApart(*open->node()) : open->node();
  return e;
}

namespace {

class FakeLock : public Lock {
 public:
  explicit FakeLock(FakeFileSystem* fs) : fs_(fs) {}
  SysError StillHeld() override { return fs_->StillHeld(); }

 private:
  FakeFileSystem* fs_;
};

}  // namespace

// With loseLocksAt 3, the first two calls answer none, and the third and all later ones fail.
// These calls do not go through Check, so they leave the journal alone.
SysError FakeFileSystem::StillHeld() {
  ++stillHeldCalls;
  if (loseLocksAt == 0 || stillHeldCalls < loseLocksAt) return SysError::None();
  // Set at the first loss and kept. Check adds one journal entry for each call it counts, so the
  // entries from this index on were made after the lock was lost.
  if (lockLostAt == 0) lockLostAt = calls_;
  return SysError::Of(kErrBusy, "another workstation's run took it over");
}

// Each lock is granted unless a fault is planned, even when another is held on the same path; no
// lock file appears among the names.
SysError FakeFileSystem::TryLock(const std::string& path, std::unique_ptr<Lock>* lock) {
  SysError e = Check(Op::kLock, path);
  if (!e.Failed()) *lock = std::make_unique<FakeLock>(this);
  return e;
}

void FakeConsole::WriteRaw(Stream stream, std::string_view text) {
  int& written = linesTo_[stream == Stream::kOutput ? 0 : 1];
  // A lost line is not counted, so once the limit is reached the stream goes on failing. With
  // failAfterLines 2, two lines pass at counts 0 and 1, and each later one finds 2 and is dropped.
  if (failWith.Failed() && stream == failing && written >= failAfterLines) {
    // WriteRaw returns nothing, so the error waits here for WriteFailure. The first one is kept,
    // with its stream.
    if (!failure_.Failed()) {
      failure_ = failWith;
      failedStream_ = stream;
    }
    return;
  }
  ++written;
  (stream == Stream::kOutput ? output : errors) += std::string(text) + "\n";
  said += std::string(text) + "\n";
}

// The line is written before the break is looked at, so false means that the line was tried and
// the caller should say no more. onLine runs in between, so a hook that sets breakPending stops
// this same line.
bool FakeConsole::WriteLine(Stream stream, std::string_view text) {
  WriteRaw(stream, text);
  if (onLine) onLine(text);
  bool going = CheckBreak();
  // Set after CheckBreak, so the line that reaches the number still answers true and the next
  // check finds the break. With 1, the second line is written, followed by "^C" and false.
  if (++lines_ == pressBreakAfterLine) breakPending = true;
  return going;
}

bool FakeConsole::CheckBreak() {
  if (!breakPending) return true;
  // Cleared before answering, so one Ctrl-C is told once and the next check answers true again.
  breakPending = false;
  WriteRaw(Stream::kErrors, "^C");
  return false;
}

}  // namespace gv::test
