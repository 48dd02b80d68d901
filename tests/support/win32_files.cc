/*
 * Gives tests raw Win32 access to files under their exact names. Paths go through Verbatim before
 * they reach the system, mostly by way of OpenExactly, so Windows does not normalise them.
 * Listing, clean-up and security helpers build on those two. Nothing is shared between calls, and
 * handles are closed before a result is returned or an error thrown.
 */
#include "support/win32_files.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>
#include <vector>

#include "platform/win32_text.h"

namespace gv::test {

namespace {

// Both parts can be read with READ_CONTROL alone; asking for the SACL too would need a privilege.
constexpr SECURITY_INFORMATION kShown = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::wstring Wide(const std::string& path) { return Widen(path); }

// Backup semantics let this open directories as well as files, and full sharing keeps it from
// blocking other openers.
HANDLE OpenExactly(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(Wide(Verbatim(path)).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// "C:/a/nul" becomes "\\?\C:\a\nul". The path must be absolute, as Windows resolves no "." or ".."
// behind the prefix. A path already prefixed comes back untouched.
std::string Verbatim(const std::string& path) {
  if (path.rfind("\\\\?\\", 0) == 0) return path;
  std::string out = "\\\\?\\" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string ReadExactly(const std::string& path) {
  HANDLE in = OpenExactly(path, GENERIC_READ, OPEN_EXISTING);
  // Stands for any failed open, a refused one included.
  if (in == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes;
  char buffer[1 << 16];
  DWORD n = 0;
  while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(in);
  return bytes;
}

void WriteExactly(const std::string& path, const std::string& bytes) {
  HANDLE out = OpenExactly(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  DWORD n = 0;
  BOOL ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(out);
  // The cast above keeps 32 bits, so 4 GiB or more also ends here: n cannot equal the full size.
  if (!ok || n != bytes.size()) throw std::runtime_error("cannot write " + path);
}

std::map<std::string, std::string> FilesExactly(const std::string& dir) {
  std::map<std::string, std::string> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(Verbatim(dir + "/*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    // This also drops "." and "..".
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string name = Narrow(found.cFileName);
    files[name] = ReadExactly(dir + "/" + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

ExactCleanup::~ExactCleanup() {
  for (const auto& file : FilesExactly(dir_)) {
    // Read-only files cannot be deleted, so the attributes are reset first. Subdirectories stay.
    const std::string path = Verbatim(dir_ + "/" + file.first);
    (void)SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFileW(Wide(path).c_str());
  }
}

std::string SecurityOf(const std::string& path) {
  HANDLE file = OpenExactly(path, READ_CONTROL, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  // The first call has no buffer and is expected to fail; it only yields the size.
  DWORD need = 0;
  (void)GetKernelObjectSecurity(file, kShown, nullptr, 0, &need);
  std::vector<BYTE> sd(need);
  BOOL ok = GetKernelObjectSecurity(file, kShown, sd.data(), need, &need);
  CloseHandle(file);
  LPWSTR text = nullptr;
  if (!ok || !ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1,
                                                                   kShown, &text, nullptr)) {
    return "(unreadable)";
  }
  std::string sddl = Narrow(text);
  LocalFree(text);
  return sddl;
}

void SetSecurity(const std::string& path, const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl).c_str(), SDDL_REVISION_1,
                                                            &sd, nullptr)) {
    throw std::runtime_error("bad SDDL " + sddl);
  }
  // Only the DACL is applied, so WRITE_DAC is enough; an owner in the SDDL is parsed but not set.
  HANDLE file = OpenExactly(path, WRITE_DAC, OPEN_EXISTING);
  BOOL ok =
      file != INVALID_HANDLE_VALUE && SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, sd);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  LocalFree(sd);
  if (!ok) throw std::runtime_error("cannot set the DACL of " + path);
}

std::uint32_t KeptAttributesOf(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(Verbatim(path)).c_str());
  // Read-only is masked out: 0x21 (archive and read-only) gives 0x20.
  return attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

std::string ThisAccount() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[512];
  DWORD n = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &n);
  CloseHandle(token);
  LPWSTR text = nullptr;
  // The SID pointer points into `buffer`, which must outlive this call; the token need not.
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::string sid = Narrow(text);
  LocalFree(text);
  return sid;
}

}  // namespace gv::test
