// The rewrite pass alone, in memory, in bytes per second: for judging a
// change to the hot loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/pass_state.h"
#include "menu/rewrite.h"

namespace {

// Reads a menu that stays where it is, so that only the pass is measured.
class ViewFile : public gv::File {
 public:
  explicit ViewFile(const std::string& bytes) : bytes_(bytes) {}
  // Hands out at most what is left after pos_, so reading never moves pos_ past the end, which the
  // unsigned subtraction relies on. At the end *got is 0 with no error.
  gv::SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    *got = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, *got);
    pos_ += *got;
    return gv::SysError::None();
  }
  gv::SysError Write(const unsigned char*, std::size_t) override { return gv::SysError::None(); }
  gv::SysError Seek(std::uint64_t offset) override {
    pos_ = static_cast<std::size_t>(offset);
    return gv::SysError::None();
  }
  gv::SysError Sync() override { return gv::SysError::None(); }
  gv::SysError Close() override { return gv::SysError::None(); }

 private:
  // Held by reference: the string must outlive the file, as the static menus do.
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

// Keeps nothing of what is written, so the pass's output adds no copying or memory growth to the
// time.
class DiscardFile : public gv::File {
 public:
  gv::SysError Read(unsigned char*, std::size_t, std::size_t* got) override {
    *got = 0;
    return gv::SysError::None();
  }
  gv::SysError Write(const unsigned char*, std::size_t) override { return gv::SysError::None(); }
  gv::SysError Seek(std::uint64_t) override { return gv::SysError::None(); }
  gv::SysError Sync() override { return gv::SysError::None(); }
  gv::SysError Close() override { return gv::SysError::None(); }
};

// Menu-like lines: items and submenus, with a section label now and then.
std::string Menu(std::size_t bytes, const std::string& lineEnd, std::size_t lineLength) {
  const std::string lines[] = {"[Line]^C^Cline",
                               "[Circle]^C^Ccircle 0,0 10",
                               "**DRAW",
                               "",
                               "(defun c:foo () (princ \"hello world\"))",
                               "[Arc:]^C^Carc"};
  std::string menu;
  menu.reserve(bytes + 1024);
  // Stops only after a whole line, so the menu can pass `bytes` by less than one line.
  for (std::size_t i = 0; menu.size() < bytes; ++i) {
    if (lineLength > 0) {
      menu.append(lineLength, static_cast<char>('a' + i % 26));
    } else if (i % 500 == 0) {
      menu += "***POP" + std::to_string(1 + i / 500 % 9);
    } else {
      menu += lines[i % 6];
    }
    menu += lineEnd;
  }
  return menu;
}

void RunPass(benchmark::State& state, const std::string& menu) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop drives the timing
    // New objects on each iteration, since the read position and the pass's findings would
    // otherwise carry over.
    ViewFile in(menu);
    DiscardFile out;
    gv::PassState run;
    run.pathPrefix = "C:/CAD";
    gv::LineReader reader(in);
    gv::LineWriter writer(out);
    gv::RewriteMenu(reader, writer, run);
    writer.Flush();
    // Counts as a use of the result, so that the compiler cannot drop the work.
    benchmark::DoNotOptimize(run.blockWritten);
  }
  // The menu's bytes over all iterations, not the bytes written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * menu.size()));
}

void BM_MenuLinesCrLf(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count; static builds
  // the 32 MiB menu once, outside the timed loop.
  static const std::string menu = Menu(std::size_t{32} << 20, "\r\n", 0);
  RunPass(state, menu);
}
void BM_MenuLinesLf(benchmark::State& state) {
  static const std::string menu = Menu(std::size_t{32} << 20, "\n", 0);
  RunPass(state, menu);
}
void BM_LongLines(benchmark::State& state) {
  // With its line end each line takes 100002 bytes, so 336 lines fill the menu and the cost per
  // byte outweighs that per line.
  static const std::string menu = Menu(std::size_t{32} << 20, "\r\n", 100000);
  RunPass(state, menu);
}

}  // namespace

BENCHMARK(BM_MenuLinesCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuLinesLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
