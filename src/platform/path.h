// File-name arithmetic; the only place that knows the separators.
#ifndef GVMENU_PLATFORM_PATH_H_
#define GVMENU_PLATFORM_PATH_H_

#include <cstddef>
#include <string>

namespace gv {

// Index of the first character of the last component of `path`.
std::size_t BaseNameStart(const std::string& path);

// The directory part of `path`, "." when it has none.
std::string DirName(const std::string& path);

// `name` inside the directory `dir` (DirName's answer: "." stands for none).
std::string JoinPath(const std::string& dir, const std::string& name);

// The name of the directory above `dir`, taken from the name itself: right
// wherever `dir` names no symbolic link, as the names a walk reaches do.
std::string ParentName(const std::string& dir);

// The last component of `path`.
inline std::string BaseName(const std::string& path) { return path.substr(BaseNameStart(path)); }

// The longest name, in bytes, that a directory entry may have on the file
// systems menus live on (ext4, XFS, NTFS, FAT's long names).
constexpr std::size_t kMaxNameBytes = 255;

// `path` with `suffix` after its file name, the file name cut short where
// the whole would pass kMaxNameBytes (never inside a UTF-8 character).
std::string WithSuffix(const std::string& path, const std::string& suffix);

// Where the text of `text` from `from` on is valid UTF-8, the index of the
// start of its `count`th code point from the end (`from` when it has fewer);
// std::string::npos when it is not UTF-8.
std::size_t LastCodePoints(const std::string& text, std::size_t from, std::size_t count);

}  // namespace gv

#endif  // GVMENU_PLATFORM_PATH_H_
