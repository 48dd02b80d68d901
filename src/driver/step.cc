/*
 * Hands a stop's lines to the console call its voice picks, and turns a Ctrl-C into status 255
 * where that voice heeds it.
 */
#include "driver/step.h"

namespace gv {

bool Tell(Console& console, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(line)) return false;
  }
  return true;
}

int Finish(Console& console, const Stop& stop) {
  switch (stop.voice) {
    case Voice::kReport:
      // A break leaves the remaining lines unsaid, and 255 replaces even a status of 0.
      return Tell(console, stop.lines) ? stop.status : kExitInterrupted;
    case Voice::kAnswer:
      for (const std::string& line : stop.lines) console.WriteNative(line);
      // Asked once, after the whole answer is out.
      return console.CheckBreak() ? stop.status : kExitInterrupted;
    case Voice::kText:
      for (const std::string& line : stop.lines) console.WriteNative(line);
      return stop.status;
    case Voice::kFatal:
      for (const std::string& line : stop.lines) console.WriteRaw(line);
      return stop.status;
  }
  return stop.status;
}

}  // namespace gv
