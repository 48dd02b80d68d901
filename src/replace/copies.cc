#include "replace/copies.h"

#include <array>
#include <memory>
#include <new>

#include "platform/path.h"

namespace gv {

namespace {

// A copy onto a file server costs a round trip a block: big blocks where
// the memory is there, a small one on the stack where it is not.
constexpr std::size_t kCopyBlockSize = std::size_t{1} << 20;
constexpr std::size_t kSmallCopyBlockSize = std::size_t{64} * 1024;

using Kind = ReplaceWarning::Kind;

}  // namespace

SysError CopyContents(File& from, File& to) {
  SysError e = from.Seek(0);
  if (e.Failed()) return e;
  std::array<unsigned char, kSmallCopyBlockSize> small;
  std::unique_ptr<unsigned char[]> big(new (std::nothrow) unsigned char[kCopyBlockSize]);
  unsigned char* buffer = big ? big.get() : small.data();
  const std::size_t size = big ? kCopyBlockSize : small.size();
  for (;;) {
    std::size_t got = 0;
    e = from.Read(buffer, size, &got);
    if (e.Failed() || got == 0) return e;
    e = to.Write(buffer, got);
    if (e.Failed()) return e;
  }
}

namespace {

std::string OwnerText(const char* what, std::uint32_t id) {
  return std::string(what) + " " + std::to_string(id);
}

// The menu's owner and group where the process may give them: only root
// can give a file away, but a member of the menu's group can keep that.
// Answers whether the file has the menu's group.
bool GiveOwner(File& to, const FileInfo& toInfo, const FileInfo& menu,
               std::vector<ReplaceWarning>* warnings) {
  if (toInfo.owner == menu.owner && toInfo.group == menu.group) return true;
  SysError e = to.SetOwner(menu.owner, menu.group);
  if (!e.Failed()) return true;
  bool groupKept = toInfo.group == menu.group || !to.SetOwner(toInfo.owner, menu.group).Failed();
  std::string lost;
  if (toInfo.owner != menu.owner) lost = OwnerText("owner", menu.owner);
  if (!groupKept) lost += (lost.empty() ? "" : " and ") + OwnerText("group", menu.group);
  if (!lost.empty()) warnings->push_back({Kind::kOwnerLost, lost, e});
  return groupKept;
}

}  // namespace

// Short tags with a counter, the base name cut where the whole would not
// fit in a directory entry: every name that can be a menu has them.
Entry TempName(const Entry& beside, const char* tag, int n) {
  std::string suffix = std::string(".") + tag;
  if (n > 0) suffix += std::to_string(n);
  return {beside.dir, WithSuffix(beside.name, suffix)};
}

// Owner first: changing it may clear the set-id bits that the mode
// restores; the access rules before the mode, which sets their mask.
SysError GiveProtection(File& to, const OpenFiles& files, std::vector<ReplaceWarning>* warnings) {
  FileInfo toInfo;
  SysError e = to.Info(&toInfo);
  if (e.Failed()) return e;
  // The group the file has instead (a set-group-ID directory's, the
  // user's own) is not the one the menu gave access to: it gets none.
  std::uint32_t mode = files.menuInfo.mode;
  if (!GiveOwner(to, toInfo, files.menuInfo, warnings)) mode &= ~std::uint32_t{0070};
  AttributeCopy copied = to.CopyAttributesFrom(*files.menu);
  if (files.learnt != nullptr) files.learnt->failedOnMenu = copied.ofSource;
  if (copied.accessRules.Failed()) return copied.accessRules;
  if (copied.other.Failed()) {
    warnings->push_back({Kind::kAttributeLost, copied.otherName, copied.other});
  }
  e = to.SetMode(mode);
  // A file system without permission bits (FAT through FUSE) will do where
  // the new file already has the menu's.
  if (e.code == kErrInvalid && !to.Info(&toInfo).Failed() && toInfo.mode == mode) {
    return SysError::None();
  }
  return e;
}

namespace {

// As where the system refuses links: the caller copies.
SysError NoLinksHere() {
  return SysError::Of(kErrInvalid, "links here give each name a file of its own");
}

}  // namespace

void RemoveOrWarn(const Entry& entry, const OpenFiles& files,
                  std::vector<ReplaceWarning>* warnings) {
  if (StillHeld(files.locks).Failed()) {
    files.locks->Leave(entry.Shown());
    return;
  }
  FileInfo now;
  SysError e = entry.made ? entry.dir->Identify(entry.name, &now) : SysError::None();
  // Another file at the name is somebody else's: the run's own is gone.
  if (e.code == kErrFileNotFound || (!e.Failed() && entry.made && !SameFile(now, entry.file))) {
    return;
  }
  if (!e.Failed()) e = entry.dir->Remove(entry.name);
  if (e.Failed() && e.code != kErrFileNotFound) {
    warnings->push_back({Kind::kNotRemoved, entry.Shown(), e});
  }
}

SysError LinkChecked(const Entry& at, File* file, const std::string& from, const FileInfo& source,
                     const OpenFiles& files, std::vector<ReplaceWarning>* warnings) {
  if (files.learnt != nullptr && files.learnt->noLinks) return NoLinksHere();
  SysError e = StillHeld(files.locks);
  if (e.Failed()) return e;
  e = file != nullptr ? at.dir->LinkFile(*file, at.name) : at.dir->Link(from, at.name);
  if (e.Failed()) return e;
  // Right after the link a file server has told what the name is: no
  // question more for it.
  FileInfo now;
  e = at.dir->Identify(at.name, &now);
  Entry made = at;
  if (!e.Failed() && SameFile(now, source) && now.links > 1) return e;
  // The name is the run's own, made just now; what it leads to holds the
  // text, whatever the client shows of it.
  RemoveOrWarn(made, files, warnings);
  if (e.Failed()) return e;
  if (files.learnt != nullptr) {
    files.learnt->noLinks = true;
    warnings->push_back({Kind::kLinksCopied, at.dir->Path(), {}});
  }
  return NoLinksHere();
}

namespace {

// Writes a complete, synced copy of the open `from` under the new name `to`,
// protected like the menu before its first byte. Nothing is left under `to`
// on failure, unless a warning names it.
SysError CopyToNew(File& from, Entry* toMade, const OpenFiles& files,
                   std::vector<ReplaceWarning>* warnings) {
  const Entry& to = *toMade;
  std::unique_ptr<File> out;
  // Owner only until it has the menu's protection: nobody may open it in
  // between through the directory's group or default ACL.
  SysError e = to.dir->CreateNew(to.name, 0600, &out);
  if (e.Failed()) return e;
  std::vector<ReplaceWarning> lost;
  Entry made = to;
  made.made = !out->Info(&made.file).Failed();
  e = GiveProtection(*out, files, &lost);
  if (!e.Failed()) e = CopyContents(from, *out);
  if (!e.Failed()) e = out->Sync();
  SysError closed = out->Close();
  if (!e.Failed()) e = closed;
  if (e.Failed()) {
    RemoveOrWarn(made, files, warnings);
  } else {
    warnings->insert(warnings->end(), lost.begin(), lost.end());
    *toMade = made;
  }
  return e;
}

}  // namespace

// A new name beside `beside` that holds the bytes of the open `from`: with
// kLinkOrCopy a second link to that very file where the system allows it
// (the cheapest complete copy there is), a real copy otherwise.
SysError CloneBeside(File& from, const Entry& beside, const char* tag, Clone how,
                     const OpenFiles& files, Entry* made, std::vector<ReplaceWarning>* warnings,
                     bool* linked, LeftoverSweep* sweep) {
  SysError e;
  // No link reaches from one file system to another: the copy at once.
  const bool fromWork = &from == files.work;
  if (fromWork && files.workInfo.device != files.menuInfo.device) how = Clone::kCopy;
  if (linked != nullptr) *linked = false;
  const FileInfo& source = fromWork ? files.workInfo : files.menuInfo;
  for (int n = 0; n < kTempNameTries; ++n) {
    *made = TempName(beside, tag, n);
    if (how == Clone::kLinkOrCopy) {
      e = LinkChecked(*made, &from, "", source, files, warnings);
      if (linked != nullptr) *linked = !e.Failed();
      if (!e.Failed()) {
        made->file = source;
        made->made = true;
        return e;
      }
      if (files.locks != nullptr && files.locks->Lost()) return e;
    }
    if (how == Clone::kCopy || e.code != kErrExists) {
      e = StillHeld(files.locks);
      if (!e.Failed()) e = CopyToNew(from, made, files, warnings);
      if (e.code != kErrExists) return e;
    }
    // Taken: most likely by a run cut short, whose leftovers go once.
    if (sweep != nullptr && sweep->Sweep()) --n;
  }
  return e;
}

}  // namespace gv
