// The system the program runs on, as the rest of it sees it.
#ifndef GVMENU_PLATFORM_SYSTEM_H_
#define GVMENU_PLATFORM_SYSTEM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

// The console, with the handler that notes a Ctrl-C installed.
std::unique_ptr<Console> OpenConsole();

std::unique_ptr<FileSystem> OpenFileSystem();

struct ProgramArgs {
  std::vector<std::string> values;  // behind the program name, in UTF-8
  // The first of them that the system's text cannot carry into UTF-8 and
  // back exactly (on Windows, one that is not valid UTF-16), or -1. Used as
  // a name, it would name another file.
  int inexact = -1;
};

ProgramArgs ProgramArguments(int argc, char** argv);

// Where the help sends the reader for the rest: the manual page, or the
// text that lies beside the program where there is no man.
const char* WhereTheManualIs();

// What the line that refuses a GLENTAVOR directory with a blank advises,
// after "give it": where the system gives a directory a second name
// without blanks (Windows' short names), that name.
const char* WithoutBlanksAdvice();

}  // namespace gv

#endif  // GVMENU_PLATFORM_SYSTEM_H_
