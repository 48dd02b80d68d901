// Runs started together, as from a shell loop with & or xargs -P: they must
// end exactly as the same runs one after another, and every exit status 0
// must be true.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::Launch;
using test::MakeDirectory;
using test::RunToolsTogether;
using test::ScratchDir;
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
  bool written = false;
  return test::ReferencePass(menu, prefix, &written);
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
// started together from two directories, wait for each other at its lock,
// so that each menu's old text is kept, under the backup's name or under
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
      runs.push_back(Launch{dir / work, {dir / (i == 0 ? "menus/acad.mnu" : "menus/acad.mns"),
                                         "c:/cad"}});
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

}  // namespace
}  // namespace gv
