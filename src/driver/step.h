// What each step of a run answers: go on, or stop the run with a status and
// the lines that say why. A step never prints its stop itself: the run
// hands the one stop it ends with to Finish, so that every way a run can
// end is a value that leaves through one door.
#ifndef GVMENU_DRIVER_STEP_H_
#define GVMENU_DRIVER_STEP_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace gv {

// The statuses a run ends with that are no failure of the system's
// (sys_error.h has those).
constexpr int kExitModified = 0;
constexpr int kExitPop10Exists = 1;
constexpr int kExitWouldChange = 10;  // --check: a run would add the block, or replace one
constexpr int kExitUsage = 64;
constexpr int kExitNameClash = 65;
constexpr int kExitInterrupted = 255;

// How the lines of a stop reach the user.
enum class Voice {
  // For the user, a line at a time; a Ctrl-C seen meanwhile ends the run
  // with 255. A run that succeeded (status 0) says it on standard output,
  // but for its warnings (lines that begin "==> Warning:"); one that failed
  // says all of it on standard error.
  kReport,
  kAnswer,  // --check's one line, for the script on standard output; a Ctrl-C seen then gives 255
  kText,    // --help and --version: on standard output, whatever a Ctrl-C says
  kFatal,   // the fatal I/O error's lines, on standard error: all of them, whatever a Ctrl-C says
};

struct Stop {
  int status = 0;
  std::vector<std::string> lines;
  Voice voice = Voice::kReport;
};

// Empty where the run goes on.
using Step = std::optional<Stop>;

inline constexpr std::nullopt_t kGoOn = std::nullopt;

// A stop with its one line said as a report.
inline Stop Refused(int status, std::string line) { return Stop{status, {std::move(line)}}; }

// A Ctrl-C ended the run; what was said of it is said.
inline Stop Interrupted() { return Stop{kExitInterrupted, {}}; }

// Says `lines` to the user while the run goes on: the banner on standard
// output; a wait, and what the run met on its way, on standard error.
// False where a Ctrl-C came, and the run must then end with 255.
bool Tell(Console& console, const std::vector<std::string>& lines, Stream stream = Stream::kErrors);

// Says what the run stopped with, as its voice says; answers the exit
// status. Where a line could not be written (a full disk, a reader gone),
// a run that would have ended well, the check's answer and the help end
// with the status of that failure instead, and a lost standard output is
// said on standard error; a run that failed keeps its own status.
int Finish(Console& console, const Stop& stop);

}  // namespace gv

#endif  // GVMENU_DRIVER_STEP_H_
