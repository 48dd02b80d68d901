/*
 * Makes randomly named directories for tests and runs the built tool in them. The functions that
 * run the tool put its path in front of the arguments and pass the list on to RunCommand or
 * RunCommandsTogether. Paths are kept as UTF-8 strings and turned into filesystem paths where a
 * call needs one. The directory goes with its ScratchDir, so that object must outlive the commands
 * run in it.
 */
#include "support/scratch.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "menu/menu_text.h"
#include "support/reference_pass.h"

namespace gv::test {

namespace fs = std::filesystem;

std::string HostPath(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

std::string TestDataPath(const std::string& name) {
  return HostPath(GVMENU_TEST_DATA) + "/" + name;
}

std::string ShownName(const std::string& typed) {
#ifdef _WIN32
  return UpperText(typed);
#else
  return typed;
#endif
}

ScratchDir::ScratchDir(const std::string& base) {
  fs::path under = base.empty() ? fs::temp_directory_path() : fs::u8path(base);
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int i = 0; i < 100; ++i) {
    fs::path candidate = under / ("gvmenu-test-" + std::to_string(rng() % 1000000000));
    // False where a directory of that name exists already, so two tests that draw the same number
    // do not share one: another number is drawn instead.
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports a failure instead of throwing it; an exception out of a
  // destructor would end the test program.
  std::error_code ignored;
  fs::remove_all(fs::u8path(path_), ignored);
}

std::map<std::string, std::string> ScratchDir::Files() const {
  std::map<std::string, std::string> files;
  fs::path root = fs::u8path(path_);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so they are ruled out first: a link to a file would otherwise
    // be listed with its target's bytes. An empty directory leaves no trace in the map.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), root).generic_u8string();
    files[name] = ReadWholeFile(entry.path().generic_u8string());
  }
  return files;
}

void MakeDirectory(const std::string& path) { fs::create_directory(fs::u8path(path)); }

std::map<std::string, std::string> PutMenuAndNoLockFile(const ScratchDir& dir,
                                                        const std::string& menu,
                                                        const std::string& lockFile,
                                                        bool directory) {
  MakeDirectory(dir / "menus");
  WriteWholeFile(dir / "menus/acad.mnu", menu);
  std::map<std::string, std::string> files = {{"menus/acad.mnu", menu}};
  if (directory) {
    MakeDirectory(dir / lockFile);
  } else {
    WriteWholeFile(dir / lockFile, "my notes\r\n");
    files[lockFile] = "my notes\r\n";
  }
  return files;
}

void MakeReadOnly(const std::string& path) {
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

ToolRun RunTool(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& wrapper) {
  // The wrapper goes first because the first word is the command that is run; without a wrapper
  // that is the tool itself.
  std::vector<std::string> argv = wrapper;
  argv.push_back(HostPath(GVMENU_BINARY));
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(dir, std::move(argv));
}

std::vector<ToolRun> RunToolsTogether(const std::vector<Launch>& runs) {
  std::vector<Launch> launches;
  for (const Launch& run : runs) {
    // run.argv holds the arguments alone here, while the launches passed on need the command in
    // front.
    Launch launch{run.dir, {HostPath(GVMENU_BINARY)}};
    launch.argv.insert(launch.argv.end(), run.argv.begin(), run.argv.end());
    launches.push_back(std::move(launch));
  }
  return RunCommandsTogether(std::move(launches));
}

std::string ConsoleText(const std::string& text) {
  std::string native;
  for (char c : text) {
    if (c == '\n') {
      native += kNativeLineEnd;
    } else {
      native += c;
    }
  }
  return native;
}

std::string ConsoleLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kNativeLineEnd;
  return text;
}

}  // namespace gv::test
