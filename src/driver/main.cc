#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/console.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  gv::StdoutConsole console;
  gv::PosixFileSystem fs;
  std::vector<std::string> args(argv + 1, argv + argc);
  return gv::RunMenuModifier(args, fs, console);
}
