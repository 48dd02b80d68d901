#include "support/fake_file_system.h"

#include <algorithm>

#include "platform/path.h"

namespace gv::test {

SysError DiskFull() { return SysError::Of(kErrDiskFull, "disk full"); }
SysError AccessDenied() { return SysError::Of(kErrAccessDenied, "access denied"); }
SysError IoError() { return SysError::Of(kErrIo, "input/output error"); }

namespace {

SysError Missing() { return SysError::Of(kErrFileNotFound, "file not found"); }

class FakeFile : public File {
 public:
  FakeFile(FakeFileSystem* fs, std::string path, std::shared_ptr<FakeFileSystem::Node> node)
      : fs_(fs), path_(std::move(path)), node_(std::move(node)) {}

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    SysError e = fs_->Check(Op::kRead, path_);
    if (e.Failed()) return e;
    std::size_t n = std::min(size, node_->bytes.size() - std::min(pos_, node_->bytes.size()));
    std::copy_n(node_->bytes.data() + pos_, n, buffer);
    pos_ += n;
    *got = n;
    return e;
  }
  SysError Write(const unsigned char* data, std::size_t size) override {
    SysError e = fs_->Check(Op::kWrite, path_);
    if (!e.Failed()) node_->bytes.append(reinterpret_cast<const char*>(data), size);
    return e;
  }
  SysError Seek(std::uint64_t offset) override {
    SysError e = fs_->Check(Op::kSeek, path_);
    if (!e.Failed()) pos_ = static_cast<std::size_t>(offset);
    return e;
  }
  SysError Sync() override { return fs_->Check(Op::kSync, path_); }
  SysError Close() override { return fs_->Check(Op::kClose, path_); }

 private:
  FakeFileSystem* fs_;
  std::string path_;
  std::shared_ptr<FakeFileSystem::Node> node_;
  std::size_t pos_ = 0;
};

}  // namespace

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::NewNode(std::uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->inode = nextInode_++;
  return node;
}

void FakeFileSystem::Put(const std::string& path, const std::string& bytes, std::uint32_t mode) {
  auto node = NewNode(mode);
  node->bytes = bytes;
  nodes_[path] = node;
}

void FakeFileSystem::AddDirectory(const std::string& path, std::uint64_t device) {
  directories_[path] = device;
}

std::set<std::string> FakeFileSystem::Names() const {
  std::set<std::string> names;
  for (const auto& entry : nodes_) names.insert(entry.first);
  return names;
}

std::uint64_t FakeFileSystem::DeviceOf(const std::string& path) const {
  auto dir = directories_.find(directories_.count(path) ? path : DirName(path));
  return dir == directories_.end() ? 1 : dir->second;
}

SysError FakeFileSystem::Check(Op op, const std::string& path) {
  ++calls_;
  journal_.push_back(std::to_string(static_cast<int>(op)) + " " + path);
  if (onCall) onCall(op, path);
  for (PlannedFault& p : faults_) {
    if ((p.fault.op == Op::kAny || p.fault.op == op) &&
        (p.fault.path.empty() || p.fault.path == path) &&
        (++p.seen == p.fault.nth || p.fault.nth == 0)) {
      return p.fault.error;
    }
  }
  return SysError::None();
}

ProbeResult FakeFileSystem::ProbeWritable(const std::string& path) {
  SysError e = Check(Op::kProbe, path);
  if (e.Failed()) return {e};
  if (directories_.count(path)) return {SysError::Of(kErrAccessDenied, "is a directory")};
  if (!Has(path)) return {Missing()};
  if ((At(path).mode & 0222) == 0) return {SysError::Of(kErrAccessDenied, "read-only file")};
  return {};
}

SysError FakeFileSystem::Stat(const std::string& path, bool /*followLinks*/, FileInfo* info) {
  SysError e = Check(Op::kStat, path);
  if (e.Failed()) return e;
  *info = FileInfo();
  info->device = DeviceOf(path);
  if (directories_.count(path)) return e;
  if (!Has(path)) return Missing();
  const Node& n = At(path);
  info->inode = n.inode;
  info->mode = n.mode;
  info->owner = n.owner;
  info->group = n.group;
  info->regular = true;
  return e;
}

SysError FakeFileSystem::ResolveLinks(const std::string& path, std::string* target) {
  SysError e = Check(Op::kResolve, path);
  if (!e.Failed()) *target = path;
  return e;
}

SysError FakeFileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  SysError e = Check(Op::kOpenRead, path);
  if (e.Failed()) return e;
  if (!Has(path)) return Missing();
  *file = std::make_unique<FakeFile>(this, path, nodes_[path]);
  return e;
}

SysError FakeFileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  SysError e = Check(Op::kCreate, path);
  if (e.Failed()) return e;
  if (!Has(path)) nodes_[path] = NewNode(0644);
  nodes_[path]->bytes.clear();
  *file = std::make_unique<FakeFile>(this, path, nodes_[path]);
  return e;
}

SysError FakeFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<File>* file) {
  SysError e = Check(Op::kCreateNew, path);
  if (e.Failed()) return e;
  if (Has(path)) return SysError::Of(kErrExists, "file already exists");
  nodes_[path] = NewNode(mode & 0755);  // as under a umask of 022
  *file = std::make_unique<FakeFile>(this, path, nodes_[path]);
  return e;
}

SysError FakeFileSystem::Link(const std::string& from, const std::string& to) {
  SysError e = Check(Op::kLink, from + " -> " + to);
  if (e.Failed()) return e;
  if (!Has(from)) return Missing();
  if (Has(to)) return SysError::Of(kErrExists, "file already exists");
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  nodes_[to] = nodes_[from];
  return e;
}

SysError FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  SysError e = Check(Op::kRename, from + " -> " + to);
  if (e.Failed()) return e;
  if (!Has(from)) return Missing();
  if (DeviceOf(from) != DeviceOf(to)) return SysError::Of(kErrCrossDevice, "cross");
  auto node = nodes_[from];
  nodes_.erase(from);
  nodes_[to] = node;
  return e;
}

SysError FakeFileSystem::Remove(const std::string& path) {
  SysError e = Check(Op::kRemove, path);
  if (e.Failed()) return e;
  if (nodes_.erase(path) == 0) return Missing();
  return e;
}

SysError FakeFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
  SysError e = Check(Op::kSetMode, path);
  if (e.Failed()) return e;
  if (!Has(path)) return Missing();
  nodes_[path]->mode = mode;
  return e;
}

SysError FakeFileSystem::SetOwner(const std::string& path, std::uint32_t owner,
                                  std::uint32_t group) {
  SysError e = Check(Op::kSetOwner, path);
  if (e.Failed()) return e;
  if (!Has(path)) return Missing();
  nodes_[path]->owner = owner;
  nodes_[path]->group = group;
  return e;
}

SysError FakeFileSystem::SyncDirectory(const std::string& directory) {
  return Check(Op::kSyncDir, directory);
}

bool FakeConsole::WriteLine(std::string_view text) {
  WriteRaw(text);
  bool going = CheckBreak();
  if (++lines_ == pressBreakAfterLine) breakPending = true;
  return going;
}

bool FakeConsole::CheckBreak() {
  if (!breakPending) return true;
  breakPending = false;
  output += "^C\r\n";
  return false;
}

}  // namespace gv::test
