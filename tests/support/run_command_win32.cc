#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/win32_text.h"
#include "support/scratch.h"

namespace gv::test {

namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// UTF-8 to UTF-16, where a surrogate encoded on its own (ED A0 80 for
// U+D800) becomes that surrogate: arguments that are no valid UTF-16, as
// Windows lets a command line have them. Anything else that is no UTF-8 is
// taken byte by byte.
std::wstring WidenAnything(const std::string& text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    bool whole = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; whole && k < n; ++k) whole = (byte(i + k) & 0xC0) == 0x80;
    if (!whole) {
      wide += static_cast<wchar_t>(c);
      ++i;
      continue;
    }
    std::uint32_t code = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (byte(i + k) & 0x3Fu);
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (code >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += n;
  }
  return wide;
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring commandLine;
  for (const std::string& a : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += Quoted(WidenAnything(a));
  }
  return commandLine;
}

}  // namespace

std::vector<ToolRun> RunCommandsTogether(std::vector<Launch> launches) {
  struct Started {
    PROCESS_INFORMATION process = {};
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    std::string failure;  // why it could not be started
  };
  std::vector<Started> started;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  for (const Launch& launch : launches) {
    std::wstring commandLine = CommandLine(launch.argv);
    Started s;
    HANDLE writeEnd = nullptr;
    HANDLE errorEnd = nullptr;
    // Room for the whole output, so that no run waits on its pipe.
    if (!CreatePipe(&s.output, &writeEnd, &inherit, 1 << 16) ||
        !CreatePipe(&s.errors, &errorEnd, &inherit, 1 << 16)) {
      throw std::runtime_error("pipe failed");
    }
    SetHandleInformation(s.output, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(s.errors, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorEnd;
    std::wstring directory = Widen(launch.dir);
    // Wine now and then fails to start a process when many start at once:
    // a few more tries. A command that cannot be started at all reads as
    // exit status 127, as from a shell, with the reason in its output.
    bool ran = false;
    DWORD why = 0;
    for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
      ran = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                           nullptr, directory.c_str(), &startup, &s.process) != 0;
      if (!ran) why = GetLastError();
    }
    if (!ran) {
      s.process = PROCESS_INFORMATION{};
      s.failure = "cannot start the command: error " + std::to_string(why) + "\n";
    }
    CloseHandle(writeEnd);
    CloseHandle(errorEnd);
    started.push_back(s);
  }
  CloseHandle(null);
  for (Started& s : started) {
    if (s.process.hThread != nullptr) ResumeThread(s.process.hThread);
  }
  std::vector<ToolRun> runs(started.size());
  for (std::size_t i = 0; i < started.size(); ++i) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(started[i].output, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      runs[i].output.append(buffer, n);
    }
    CloseHandle(started[i].output);
    while (ReadFile(started[i].errors, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      runs[i].errors.append(buffer, n);
    }
    CloseHandle(started[i].errors);
    (void)std::fwrite(runs[i].errors.data(), 1, runs[i].errors.size(), stderr);
    if (started[i].process.hProcess == nullptr) {
      runs[i].output += started[i].failure;
      runs[i].status = 127;
      continue;
    }
    WaitForSingleObject(started[i].process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started[i].process.hProcess, &code);
    CloseHandle(started[i].process.hProcess);
    CloseHandle(started[i].process.hThread);
    runs[i].status = static_cast<int>(code);
  }
  return runs;
}

ToolRun RunCommand(const std::string& dir, std::vector<std::string> argv) {
  return RunCommandsTogether({Launch{dir, std::move(argv)}}).front();
}

}  // namespace gv::test
