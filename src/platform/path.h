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

}  // namespace gv

#endif  // GVMENU_PLATFORM_PATH_H_
