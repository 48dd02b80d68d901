// An in-memory file system in which any call can be told to fail, and a
// console that records what it was given. Failures are planned as data.
#ifndef GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace gv::test {

enum class Op {
  kAny,
  kProbe,
  kStat,
  kResolve,
  kOpenRead,
  kCreate,
  kCreateNew,
  kLink,
  kRename,
  kRemove,
  kSetMode,
  kSetOwner,
  kSyncDir,
  kRead,
  kWrite,
  kSeek,
  kSync,
  kClose,
};

struct Fault {
  Op op = Op::kAny;
  std::string path;  // "" for any path
  int nth = 1;       // the nth call that matches fails; 0: every one
  SysError error;
};

class FakeFileSystem : public FileSystem {
 public:
  struct Node {
    std::string bytes;
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
  };

  void Put(const std::string& path, const std::string& bytes, std::uint32_t mode = 0644);
  void AddDirectory(const std::string& path, std::uint64_t device = 1);
  bool Has(const std::string& path) const { return nodes_.count(path) > 0; }
  const Node& At(const std::string& path) const { return *nodes_.at(path); }
  std::set<std::string> Names() const;

  void Plan(Fault fault) { faults_.push_back({std::move(fault), 0}); }
  // Called before every call, with what it is and the file it is on.
  std::function<void(Op, const std::string&)> onCall;
  int calls() const { return calls_; }
  const std::vector<std::string>& journal() const { return journal_; }

  // Counts a call and answers the planned failure, if any.
  SysError Check(Op op, const std::string& path);

  ProbeResult ProbeWritable(const std::string& path) override;
  SysError Stat(const std::string& path, bool followLinks, FileInfo* info) override;
  SysError ResolveLinks(const std::string& path, std::string* target) override;
  SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  SysError Create(const std::string& path, std::unique_ptr<File>* file) override;
  SysError CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  SysError Link(const std::string& from, const std::string& to) override;
  SysError Rename(const std::string& from, const std::string& to) override;
  SysError Remove(const std::string& path) override;
  SysError SetMode(const std::string& path, std::uint32_t mode) override;
  SysError SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) override;
  SysError SyncDirectory(const std::string& directory) override;

 private:
  std::uint64_t DeviceOf(const std::string& path) const;
  std::shared_ptr<Node> NewNode(std::uint32_t mode);

  struct PlannedFault {
    Fault fault;
    int seen;
  };
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<std::string, std::uint64_t> directories_ = {{".", 1}, {"/", 1}};
  std::vector<PlannedFault> faults_;
  std::vector<std::string> journal_;
  std::uint64_t nextInode_ = 100;
  int calls_ = 0;
};

class FakeConsole : public Console {
 public:
  bool WriteLine(std::string_view text) override;
  void WriteRaw(std::string_view text) override { output += std::string(text) + "\r\n"; }
  bool CheckBreak() override;

  std::string output;
  bool breakPending = false;
  int pressBreakAfterLine = -1;  // a Ctrl-C right after this many lines

 private:
  int lines_ = 0;
};

SysError DiskFull();
SysError AccessDenied();
SysError IoError();

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
