// --check and --remove started together with runs on one menu, as
// deployment tools and login scripts on many machines start them: a check
// sees the old text or the new, never a mix, and the files end as after the
// same commands one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "menu/block_state.h"
#include "support/reference_pass.h"
#include "support/reference_removal.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::Launch;
using test::MakeDirectory;
using test::RunToolsTogether;
using test::ScratchDir;
using test::ShownName;
using test::ToolRun;
using test::WriteWholeFile;

#ifdef _WIN32
constexpr int kRounds = 3;  // Wine starts processes slowly
#else
constexpr int kRounds = 20;
#endif

const std::string kMenuFile = "menus/acad.mnu";
const std::string kBackupFile = "menus/acad.GV$";
const std::string kShownMenu = ShownName(kMenuFile);

// Big enough that a check reads it while a run puts its new text in place.
std::string BigMenu() {
  std::string menu = "***POP1\r\n";
  for (int i = 0; menu.size() < (std::size_t{2} << 20); ++i) {
    menu += "[Line " + std::to_string(i) + "]^c^cline\r\n**sub\r\n";
  }
  return menu;
}

std::string Prefix(int i) { return "C:/CAD" + std::to_string(i); }

std::string Pass(const std::string& menu, const std::string& prefix) {
  bool written = false;
  return test::ReferencePass(menu, prefix, &written);
}

TEST(DeployOverlap, ACheckWhileRunsReplaceTheMenuSeesOldOrNew) {
  const std::string menu = BigMenu();
  // The lines a check may give: the menu as it was, or whole with the
  // block of one of the runs.
  std::set<std::string> whole = {"absent: " + kShownMenu +
                                 " holds no GLENTAVOR menu; a run would add the one for C:/CAD0."};
  for (int i = 0; i < 3; ++i) {
    whole.insert(i == 0 ? "installed: " + kShownMenu +
                              " holds the GLENTAVOR menu for C:/CAD0; a run would "
                              "change nothing."
                        : "outdated: " + kShownMenu + " holds the GLENTAVOR menu for " + Prefix(i) +
                              "; a run would replace it with the one for C:/CAD0.");
  }
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    MakeDirectory(dir / "menus");
    WriteWholeFile(dir / kMenuFile, menu);
    std::vector<Launch> launches;
    for (int i = 0; i < 3; ++i) {
      std::string work = "work" + std::to_string(i);
      MakeDirectory(dir / work);
      launches.push_back(Launch{dir / work, {dir / kMenuFile, Prefix(i)}});
      launches.push_back(Launch{dir.path(), {"--check", kMenuFile, Prefix(0)}});
    }
    std::vector<ToolRun> done = RunToolsTogether(launches);
    for (std::size_t k = 0; k < done.size(); ++k) {
      const ToolRun& run = done[k];
      if (k % 2 == 0) {
        EXPECT_EQ(run.status, 0) << "round " << round << run.output;
        continue;
      }
      std::string line = run.output.substr(0, run.output.find(test::kNativeLineEnd));
      EXPECT_EQ(run.output, line + test::kNativeLineEnd) << "round " << round;
      EXPECT_EQ(run.errors, "") << "round " << round;
      EXPECT_EQ(whole.count(line), 1u) << "round " << round << ": " << run.output;
      EXPECT_EQ(run.status, line.rfind("installed:", 0) == 0 ? 0 : 10) << line;
    }
  }
}

// The menu and its backup after the commands one after another, as README
// says each changes them: a run on a menu without the block makes the
// backup, one that replaces a block keeps it; a removal keeps it too and
// puts its bytes back where nothing else changed since.
struct Files {
  std::string menu;
  std::optional<std::string> backup;
  bool operator<(const Files& o) const {
    return menu != o.menu ? menu < o.menu : backup < o.backup;
  }
};

Files Apply(Files f, const std::string& command) {
  const bool remove = command.empty();
  test::ReferenceFound found = test::ReferenceRemoval(f.menu, remove ? "" : command);
  switch (found.state) {
    case BlockState::kOwnPop10:
      return f;
    case BlockState::kNoBlock:
      if (remove) return f;
      return {Pass(f.menu, command), f.menu};
    case BlockState::kInstalled:
      if (!remove) return f;
      break;
    default:
      break;
  }
  std::string menu = Pass(f.menu, command);
  if (remove) {
    bool putBack = f.backup && found.removal == test::ReferenceCopy(*f.backup);
    menu = putBack ? *f.backup : found.removal;
  }
  return {menu, f.backup ? *f.backup : f.menu};
}

TEST(DeployOverlap, RemovalsAndRunsTogetherEndAsOneAfterAnother) {
  const std::string menu = BigMenu();
  // Two runs and a removal, "" standing for the removal.
  std::vector<std::string> commands = {"", Prefix(0), Prefix(1)};
  for (const Files& start : {Files{menu, std::nullopt}, Files{Pass(menu, Prefix(2)), menu}}) {
    std::set<Files> possible;
    std::sort(commands.begin(), commands.end());
    do {
      Files f = start;
      for (const std::string& c : commands) f = Apply(f, c);
      possible.insert(f);
    } while (std::next_permutation(commands.begin(), commands.end()));

    for (int round = 0; round < kRounds; ++round) {
      ScratchDir dir;
      MakeDirectory(dir / "menus");
      WriteWholeFile(dir / kMenuFile, start.menu);
      if (start.backup) WriteWholeFile(dir / kBackupFile, *start.backup);
      std::vector<Launch> launches;
      for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string work = "work" + std::to_string(i);
        MakeDirectory(dir / work);
        std::vector<std::string> args = {dir / kMenuFile, commands[i]};
        if (commands[i].empty()) args = {"--remove", dir / kMenuFile};
        launches.push_back(Launch{dir / work, args});
      }
      for (const ToolRun& run : RunToolsTogether(launches)) {
        EXPECT_EQ(run.status, 0) << "round " << round << run.output;
      }
      std::map<std::string, std::string> files = dir.Files();
      Files got{files[kMenuFile], std::nullopt};
      if (files.count(kBackupFile) > 0) got.backup = files[kBackupFile];
      EXPECT_EQ(possible.count(got), 1u)
          << "round " << round << ": the menu and the backup match no order of the commands";
      EXPECT_EQ(files.size(), got.backup ? 2u : 1u) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace gv
