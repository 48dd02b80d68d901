#include "driver/driver.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  auto console = gv::OpenConsole();
  auto fs = gv::OpenFileSystem();
  return gv::RunMenuModifier(gv::ProgramArguments(argc, argv), *fs, *console);
}
