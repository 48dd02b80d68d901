// An in-memory file system in which any call can be told to fail, and a
// console that records what it was given. Failures are planned as data.
#ifndef GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <chrono>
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
  kCreateNew,
  kLink,
  kRename,
  kExchange,
  kRemove,
  kSyncDir,
  kRead,
  kWrite,
  kSeek,
  kSync,
  kClose,
  kInfo,
  kTruncate,
  kLock,
  kSetMode,
  kSetOwner,
  kAttributes,  // the access rules; "other" for the other attributes
  kMayWrite,    // of a file by its name, of a directory by its own
  kRenameNoReplace,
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
    enum class Kind { kRegular, kFifo, kSymlink };
    Kind kind = Kind::kRegular;
    std::string bytes;  // the target, for a symbolic link
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::map<std::string, std::string> attributes;  // "acl" is the access rules
    int open = 0;  // files of the fake open on it
    std::string hiddenAs;  // its name where a rename hid it while open
  };

  void Put(const std::string& path, const std::string& bytes, std::uint32_t mode = 0644);
  void PutSymlink(const std::string& path, const std::string& target);
  void PutFifo(const std::string& path);
  void AddDirectory(const std::string& path, std::uint64_t device = 1);
  // Whose a directory is and who may write it (root's 0755 unless said).
  void SetDirectory(const std::string& path, std::uint32_t owner, std::uint32_t mode,
                    std::uint32_t group = 0);
  bool Has(const std::string& path) const { return nodes_.count(path) > 0; }
  const Node& At(const std::string& path) const { return *nodes_.at(path); }
  Node& Edit(const std::string& path) { return *nodes_.at(path); }
  std::set<std::string> Names() const;
  std::uint32_t user = 0;                     // CurrentUser
  std::string currentDirectory = "/srv/cad";  // CurrentDirectory

  void Plan(Fault fault) { faults_.push_back({std::move(fault), 0}); }
  // Called before every call, with what it is and the file it is on.
  std::function<void(Op, const std::string&)> onCall;
  int calls() const { return calls_; }
  const std::vector<std::string>& journal() const { return journal_; }
  // How the journal writes a call, and which call an entry of it is.
  static std::string CallOf(Op op, const std::string& path);
  static Op OpOf(const std::string& call);

  // Counts a call and answers the planned failure, if any.
  SysError Check(Op op, const std::string& path);
  FileInfo InfoOf(const Node& node, const std::string& path) const;

  // As on Windows, where the menu must be closed before a rename onto it.
  bool renameNeedsTargetClosed = false;
  // As under Wine, which says one link of every name, so that a second name
  // of a file cannot be told from a symbolic link to it.
  bool oneLinkEach = false;
  // As sshfs as it comes: a hard link is made, but its name shows a file of
  // its own (an inode number of its own, one link).
  bool linksGiveOwnInodes = false;
  // As smbnetfs: a rename onto a file that is open, and the removal of one,
  // are refused as busy (the server keeps Windows' rules).
  bool openFilesAreBusy = false;
  // As FUSE's own library (sshfs): a rename onto a file that is open here
  // first hides that file under a name of its own, which goes when the
  // file is closed, whether the rename then works or not.
  bool renameHidesOpenTargets = false;
  // A file of the fake was closed: a hidden one goes with its last close.
  void Closed(Node& node);
  // The seam of the locks' StillHeld: from its `loseLocksAt`th call on (0:
  // never), every lock of the run is lost. `lockLostAt` is the number of
  // calls made when it first was.
  int loseLocksAt = 0;
  int stillHeldCalls = 0;
  int lockLostAt = 0;
  SysError StillHeld();
  bool RenameNeedsTargetClosed() const override { return renameNeedsTargetClosed; }
  std::uint32_t CurrentUser() const override { return user; }
  // Root: may remove and give away anybody's files.
  bool superUser = false;
  bool IsSuperUser() const override { return superUser; }
  std::string CurrentDirectory() const override { return currentDirectory; }
  SysError OpenCurrentDirectory(std::unique_ptr<Directory>* dir) override;
  SysError OpenRootDirectory(std::unique_ptr<Directory>* dir) override;
  std::chrono::milliseconds LockWait() const override { return std::chrono::milliseconds{20}; }

  // What the held directories ask for, by the names of their entries; the
  // tests also set things up and look at them through these.
  // Why `path` is no file that may be updated, as OpenToLook judges it: a
  // directory, or no regular file. Its bits are MayWrite's to judge.
  SysError UpdateRefusal(const std::string& path);
  // Whether the directory `path` may be written: by root, by its owner
  // where its mode lets the owner write, by others where it lets them.
  SysError MayWriteDirectory(const std::string& path);
  SysError Stat(const std::string& path, bool followLinks, FileInfo* info);
  // One step of a walk, as Directory::Step describes it.
  SysError Step(const std::string& path, FileInfo* info, std::string* target, bool* directory);
  SysError OpenRead(const std::string& path, std::unique_ptr<File>* file);
  SysError OpenToLook(const std::string& path, const FileInfo& walked, bool update,
                      std::unique_ptr<File>* file);
  SysError CreateNew(const std::string& path, std::uint32_t mode, std::unique_ptr<File>* file);
  SysError Link(const std::string& from, const std::string& to);
  SysError Rename(const std::string& from, const std::string& to);
  SysError RenameNoReplace(const std::string& from, const std::string& to);
  SysError Exchange(const std::string& from, const std::string& to);
  SysError Remove(const std::string& path);
  SysError SyncDirectory(const std::string& directory);
  SysError LinkFile(File& file, const std::string& to);
  SysError TryLock(const std::string& path, std::unique_ptr<Lock>* lock);
  bool IsDirectory(const std::string& path) const;

 private:
  std::uint64_t DeviceOf(const std::string& path) const;
  std::shared_ptr<Node> NewNode(std::uint32_t mode);
  // What a client that gives each name its own inode shows of a new link.
  std::shared_ptr<Node> SeenApart(const Node& node);
  // The name a chain of symbolic links from `path` ends at.
  std::string Follow(const std::string& path) const;

  struct PlannedFault {
    Fault fault;
    int seen;
  };
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<std::string, std::uint64_t> directories_ = {{".", 1}, {"/", 1}};
  struct DirectoryOwner {
    std::uint32_t owner;
    std::uint32_t mode;
    std::uint32_t group;
  };
  std::map<std::string, DirectoryOwner> directoryOwners_;
  std::vector<PlannedFault> faults_;
  std::vector<std::string> journal_;
  std::uint64_t nextInode_ = 100;
  int calls_ = 0;
};

// Standard output and error, with the line ends of Linux.
class FakeConsole : public Console {
 public:
  bool WriteLine(Stream stream, std::string_view text) override;
  void WriteRaw(Stream stream, std::string_view text) override;
  bool CheckBreak() override;
  SysError WriteFailure(Stream* stream) const override {
    *stream = failedStream_;
    return failure_;
  }

  std::string output;  // standard output
  std::string errors;  // standard error
  std::string said;    // both, in the order written
  bool breakPending = false;
  int pressBreakAfterLine = -1;  // a Ctrl-C right after this many lines
  std::function<void(std::string_view)> onLine;
  // Writes to this stream fail with this error from the line after
  // `failAfterLines` on; none fail where it is none.
  SysError failWith;
  Stream failing = Stream::kOutput;
  int failAfterLines = 0;

 private:
  int lines_ = 0;
  int linesTo_[2] = {0, 0};
  SysError failure_;
  Stream failedStream_ = Stream::kOutput;
};

SysError DiskFull();
SysError AccessDenied();
SysError IoError();

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
