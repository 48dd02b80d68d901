// Files of the Windows tests, reached under their exact names (behind
// "\\?\", where Windows changes nothing) and with their protection.
#ifndef GVMENU_TESTS_SUPPORT_WIN32_FILES_H_
#define GVMENU_TESTS_SUPPORT_WIN32_FILES_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace gv::test {

// `path` (with / or \) behind "\\?\", in UTF-8.
std::string Verbatim(const std::string& path);

// The bytes of the file `path` names exactly, or "(missing)".
std::string ReadExactly(const std::string& path);
void WriteExactly(const std::string& path, const std::string& bytes);
// Every file right inside `dir` with its bytes, under its exact name.
std::map<std::string, std::string> FilesExactly(const std::string& dir);

// Removes the files right inside a directory under their exact names when
// it goes: a scratch directory's own clean-up would meet "nul" or
// "acad.mnu." under other names, and never get rid of them.
class ExactCleanup {
 public:
  explicit ExactCleanup(std::string dir) : dir_(std::move(dir)) {}
  ~ExactCleanup();
  ExactCleanup(const ExactCleanup&) = delete;
  ExactCleanup& operator=(const ExactCleanup&) = delete;

 private:
  std::string dir_;
};

// The owner and the DACL of `path` (its control bits included), as SDDL.
std::string SecurityOf(const std::string& path);
// Sets them from SDDL, exactly as given, as another program would.
void SetSecurity(const std::string& path, const std::string& sddl);
// The attributes a menu keeps: hidden, system, archive, not content indexed.
std::uint32_t KeptAttributesOf(const std::string& path);
// The SID of the account running the tests, as SDDL.
std::string ThisAccount();

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_WIN32_FILES_H_
