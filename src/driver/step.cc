#include "driver/step.h"

namespace gv {

namespace {

bool IsWarning(const std::string& line) { return line.rfind("==> Warning:", 0) == 0; }

Stream StreamOf(const Stop& stop, const std::string& line) {
  if (stop.status != kExitModified || IsWarning(line)) return Stream::kErrors;
  return Stream::kOutput;
}

int SaidLines(Console& console, const Stop& stop) {
  switch (stop.voice) {
    case Voice::kReport:
      for (const std::string& line : stop.lines) {
        if (!console.WriteLine(StreamOf(stop, line), line)) return kExitInterrupted;
      }
      return stop.status;
    case Voice::kAnswer:
      for (const std::string& line : stop.lines) console.WriteRaw(Stream::kOutput, line);
      return console.CheckBreak() ? stop.status : kExitInterrupted;
    case Voice::kText:
      for (const std::string& line : stop.lines) console.WriteRaw(Stream::kOutput, line);
      return stop.status;
    case Voice::kFatal:
      for (const std::string& line : stop.lines) console.WriteRaw(Stream::kErrors, line);
      return stop.status;
  }
  return stop.status;
}

}  // namespace

bool Tell(Console& console, const std::vector<std::string>& lines, Stream stream) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(stream, line)) return false;
  }
  return true;
}

int Finish(Console& console, const Stop& stop) {
  const int status = SaidLines(console, stop);
  Stream lost = Stream::kOutput;
  SysError failed = console.WriteFailure(&lost);
  if (!failed.Failed()) return status;
  if (lost == Stream::kOutput) {
    console.WriteRaw(Stream::kErrors, "==> Cannot write to standard output: " + failed.cause + ".");
  }
  // What a script reads from the status alone must not say that all went
  // well, or that it got an answer, where the user or the script missed
  // lines; a failure says so by its own status already.
  const bool wentWell =
      status == kExitModified || stop.voice == Voice::kAnswer || stop.voice == Voice::kText;
  return wentWell && status != kExitInterrupted ? failed.code : status;
}

}  // namespace gv
