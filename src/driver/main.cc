/*
 * Opens the console and file system, fetches the arguments and returns the run's status.
 */
#include "driver/driver.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  auto console = gv::OpenConsole();
  auto fs = gv::OpenFileSystem();
  gv::ProgramArgs args = gv::ProgramArguments(argc, argv);
  return gv::RunMenuModifier(args.values, *fs, *console, args.inexact);
}
