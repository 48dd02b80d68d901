// Runs started together, as from a shell loop with & or xargs -P, and
// --check and --remove with them, as deployment tools and login scripts on
// many machines start them: they must end exactly as the same commands one
// after another, every exit status 0 must be true, and a check sees the old
// text or the new, never a mix.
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

std::string MenuNumber(int i) {
  return test::CrLf({"***POP1", "[Menu " + std::to_string(i) + "]", "[Line]^c^cline"});
}

std::string Pass(const std::string& menu, const std::string& prefix) {
  return test::Installed(menu, prefix);
}

std::string Prefix(int i) { return "c:/cad" + std::to_string(i); }

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return s;
}

TEST(Overlap, RunsInOneDirectoryEachOnItsOwnMenu) {
  constexpr int kRuns = 16;
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    std::vector<Launch> runs;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < kRuns; ++i) {
      std::string name = "menu" + std::to_string(i) + ".mnu";
      WriteWholeFile(dir / name, MenuNumber(i));
      runs.push_back(Launch{dir.path(), {name, Prefix(i)}});
      expected[name] = Pass(MenuNumber(i), Upper(Prefix(i)));
      expected["menu" + std::to_string(i) + ".GV$"] = MenuNumber(i);
    }
    std::vector<ToolRun> done = RunToolsTogether(runs);
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(done[i].status, 0) << "round " << round << " run " << i << done[i].output;
      EXPECT_NE(done[i].output.find("was modified successfully"), std::string::npos);
    }
    EXPECT_EQ(dir.Files(), expected) << "round " << round;
  }
}

// Runs in two directories, each on the menu in the other, started
// together: each needs the lock of the other's directory too, and neither
// waits for the one while it holds its own, so both do their job.
TEST(Overlap, RunsCrossingTwoDirectoriesBothEnd) {
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    std::vector<Launch> runs;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 2; ++i) {
      const std::string here = "d" + std::to_string(i);
      const std::string there = "d" + std::to_string(1 - i);
      MakeDirectory(dir / here);
      WriteWholeFile(dir / here + "/acad.mnu", MenuNumber(i));
      runs.push_back(Launch{dir / here, {"../" + there + "/acad.mnu", Prefix(1 - i)}});
      expected[here + "/acad.mnu"] = Pass(MenuNumber(i), Upper(Prefix(i)));
      expected[here + "/acad.GV$"] = MenuNumber(i);
    }
    std::vector<ToolRun> done = RunToolsTogether(runs);
    for (const ToolRun& run : done) EXPECT_EQ(run.status, 0) << "round " << round << run.output;
    EXPECT_EQ(dir.Files(), expected) << "round " << round;
  }
}

// The files after the runs, taken one after another in `order`: the first
// keeps the menu as the backup (and the earlier backup, of another text,
// under its number), each later one replaces the block of the one before
// and keeps that backup, which holds the menu from before.
std::map<std::string, std::string> OneAfterAnother(const std::vector<int>& order,
                                                   const std::string& menu) {
  std::map<std::string, std::string> files = {{"menus/acad.GV$", "earlier\r\n"}};
  std::string text = menu;
  for (int i : order) {
    if (text == menu) {
      files["menus/acad.GV$.~1~"] = files["menus/acad.GV$"];
      files["menus/acad.GV$"] = text;
    }
    text = Pass(text, Upper(Prefix(i)));
  }
  files["menus/acad.mnu"] = text;
  return files;
}

TEST(Overlap, RunsOnOneMenuFromManyDirectories) {
  for (int runsAtOnce : {2, 4}) {
    std::vector<int> order(static_cast<std::size_t>(runsAtOnce));
    for (int i = 0; i < runsAtOnce; ++i) order[static_cast<std::size_t>(i)] = i;
    std::vector<std::map<std::string, std::string>> possible;
    const std::string menu = MenuNumber(0);
    do {
      possible.push_back(OneAfterAnother(order, menu));
    } while (std::next_permutation(order.begin(), order.end()));

    for (int round = 0; round < kRounds; ++round) {
      ScratchDir dir;
      MakeDirectory(dir / "menus");
      WriteWholeFile(dir / "menus/acad.mnu", menu);
      WriteWholeFile(dir / ("menus/acad.GV$"), "earlier\r\n");
      std::vector<Launch> runs;
      for (int i = 0; i < runsAtOnce; ++i) {
        std::string work = "work" + std::to_string(i);
        MakeDirectory(dir / work);
        runs.push_back(Launch{dir / work, {dir / "menus/acad.mnu", Prefix(i)}});
      }
      std::vector<ToolRun> done = RunToolsTogether(runs);
      for (const ToolRun& run : done) EXPECT_EQ(run.status, 0) << run.output;
      std::map<std::string, std::string> files = dir.Files();
      std::string seen;
      for (const auto& [name, bytes] : files) {
        seen += name + ":";
        for (int i = 0; i < runsAtOnce; ++i) {
          if (bytes.find(Upper(Prefix(i)) + "/") != std::string::npos) seen += " " + Prefix(i);
        }
        seen += bytes.size() == menu.size() ? " (the menu as it was)\n" : "\n";
      }
      EXPECT_NE(std::find(possible.begin(), possible.end(), files), possible.end())
          << runsAtOnce << " runs, round " << round << ": the menu and the backup match no "
          << "order of the runs one after another\n"
          << seen;
    }
  }
}

// acad.mnu and acad.mns share the backup name acad.GV$: runs on both,
// started together from two directories, wait for each other at the lock
// of the menus' directory, so that each menu's old text is kept, under the backup's name or under
// its number.
TEST(Overlap, RunsOnMenusThatShareABackupNameKeepBothTexts) {
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    MakeDirectory(dir / "menus");
    const std::string texts[] = {MenuNumber(1), MenuNumber(2)};
    WriteWholeFile(dir / "menus/acad.mnu", texts[0]);
    WriteWholeFile(dir / "menus/acad.mns", texts[1]);
    std::vector<Launch> runs;
    for (int i = 0; i < 2; ++i) {
      std::string work = "work" + std::to_string(i);
      MakeDirectory(dir / work);
      runs.push_back(
          Launch{dir / work, {dir / (i == 0 ? "menus/acad.mnu" : "menus/acad.mns"), "c:/cad"}});
    }
    for (const ToolRun& run : RunToolsTogether(runs)) EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> files = dir.Files();
    for (const std::string& text : texts) {
      int kept = 0;
      for (const char* name : {"menus/acad.GV$", "menus/acad.GV$.~1~"}) {
        kept += files.count(name) > 0 && files[name] == text ? 1 : 0;
      }
      EXPECT_EQ(kept, 1) << "round " << round;
    }
  }
}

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

// The directory of the ith command, as the check prints it.
std::string UpperPrefix(int i) { return "C:/CAD" + std::to_string(i); }

TEST(Overlap, ACheckWhileRunsReplaceTheMenuSeesOldOrNew) {
  const std::string menu = BigMenu();
  // The lines a check may give: the menu as it was, or whole with the
  // block of one of the runs.
  std::set<std::string> whole = {"absent: " + kShownMenu +
                                 " holds no GLENTAVOR menu; a run would add the one for C:/CAD0."};
  for (int i = 0; i < 3; ++i) {
    whole.insert(i == 0
                     ? "installed: " + kShownMenu +
                           " holds the GLENTAVOR menu for C:/CAD0; a run would "
                           "change nothing."
                     : "outdated: " + kShownMenu + " holds the GLENTAVOR menu for " +
                           UpperPrefix(i) + "; a run would replace it with the one for C:/CAD0.");
  }
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    MakeDirectory(dir / "menus");
    WriteWholeFile(dir / kMenuFile, menu);
    std::vector<Launch> launches;
    for (int i = 0; i < 3; ++i) {
      std::string work = "work" + std::to_string(i);
      MakeDirectory(dir / work);
      launches.push_back(Launch{dir / work, {dir / kMenuFile, UpperPrefix(i)}});
      launches.push_back(Launch{dir.path(), {"--check", kMenuFile, UpperPrefix(0)}});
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

TEST(Overlap, RemovalsAndRunsTogetherEndAsOneAfterAnother) {
  const std::string menu = BigMenu();
  // Two runs and a removal, "" standing for the removal.
  std::vector<std::string> commands = {"", UpperPrefix(0), UpperPrefix(1)};
  for (const Files& start : {Files{menu, std::nullopt}, Files{Pass(menu, UpperPrefix(2)), menu}}) {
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
