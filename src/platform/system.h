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

// The arguments behind the program name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Where the help sends the reader for the rest: the manual page, or the
// text that lies beside the program where there is no man.
const char* WhereTheManualIs();

}  // namespace gv

#endif  // GVMENU_PLATFORM_SYSTEM_H_
