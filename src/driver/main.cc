#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "driver/driver.h"
#include "platform/sys_error.h"
#include "platform/system.h"

namespace {

// Where what went wrong goes, as the console would say it; with no
// console to be had.
void SayOutOfMemory() {
  // Nothing more can be done where even this cannot be said.
  (void)std::fputs("==> Out of memory.", stderr);
  (void)std::fputs(gv::kConsoleLineEnd, stderr);
  (void)std::fflush(stderr);
}

// With almost no memory left the runtime cannot even make the exception
// that says so, and ends the program without one: that is still out of
// memory, not a crash. Anything else that ends here is a fault of ours.
[[noreturn]] void EndedByTheRuntime() {
  bool outOfMemory = true;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      outOfMemory = false;
    }
  }
  if (!outOfMemory) std::abort();
  SayOutOfMemory();
  std::_Exit(gv::kErrNoMemory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(EndedByTheRuntime);
  try {
    auto console = gv::OpenConsole();
    auto fs = gv::OpenFileSystem();
    gv::ProgramArgs args = gv::ProgramArguments(argc, argv);
    return gv::RunMenuModifier(args.values, *fs, *console, args.inexact);
  } catch (const std::bad_alloc&) {
    // Before the run had anything of its own: nothing to remove.
    SayOutOfMemory();
    return gv::kErrNoMemory;
  }
}
