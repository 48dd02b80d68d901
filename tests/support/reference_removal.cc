#include "support/reference_removal.h"

#include <vector>

#include "support/reference_lines.h"
#include "support/reference_pass.h"

namespace gv::test {

namespace {

const std::string kTitle = "[* GV *]";
const std::string kReturn = "[* GV *]^C^C$P10=POP10 $P10=*";
const std::string kMissing = "\x01 no such line";

// What the pass does, one step after another: a line it copies, or an old
// block it replaces (with the lines it takes for it).
struct Step {
  bool block = false;
  std::string line;                 // upper-cased
  std::vector<std::string> region;  // a block's lines, kMissing where the menu had ended
};

std::vector<std::string> BlockLines(const std::string& prefix) {
  std::string block = GoldenBlock(UpperText(prefix));
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < block.size();) {
    std::size_t end = block.find("\r\n", from);
    lines.push_back(UpperText(block.substr(from, end - from)));
    from = end + 2;
  }
  return lines;
}

std::vector<Step> PassSteps(const std::string& source, bool* pop10Seen) {
  ReferenceLines in(source);
  std::vector<Step> steps;
  *pop10Seen = false;
  std::string current = in.Read();
  while (!in.AtEnd()) {
    if (*pop10Seen && current == kTitle) {
      std::size_t titleAt = in.next() - 1;
      Step step{true, "", {kTitle}};
      bool found = false;
      for (;;) {
        std::string skipped = in.Read();
        step.region.push_back(skipped);
        if (skipped == kReturn) {
          bool gone = in.AtEnd();
          std::string endProbe = in.Read();
          step.region.push_back(gone ? kMissing : endProbe);
          if (endProbe.empty() || endProbe[0] == ' ') {
            found = true;
            break;
          }
        }
        if (in.AtEnd()) break;
      }
      if (!found) {
        for (std::size_t i = titleAt; i < in.size(); ++i) {
          steps.push_back({false, UpperText(in.at(i)), {}});
        }
        return steps;
      }
      steps.push_back(step);
    } else {
      steps.push_back({false, current, {}});
      if (current.compare(0, 8, "***POP10") == 0) *pop10Seen = true;
    }
    bool gone = in.AtEnd();
    current = in.Read();
    // The empty line read where a block ended the menu is no line of it.
    if (gone && in.AtEnd() && !steps.empty() && steps.back().block) return steps;
  }
  steps.push_back({false, current, {}});
  return steps;
}

// The directory named in a region's load line, or "" when there is none.
std::string NamedPrefix(const std::vector<std::string>& region) {
  if (region.size() < 3) return "";
  const std::string& line = region[2];
  const std::string head = "[INSERT]^C^C(IF (NULL C:GVINSERT) (LOAD \"";
  const std::string tail = "/GV/GV\")) (SHOWCR) $P10=M1 $P10=*";
  if (line.size() < head.size() + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return "";
  }
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

}  // namespace

ReferenceFound ReferenceRemoval(const std::string& source, const std::string& prefix) {
  bool pop10Seen = false;
  std::vector<Step> steps = PassSteps(source, &pop10Seen);
  ReferenceFound found;
  const std::vector<std::string> wanted = BlockLines(prefix);
  int blocks = 0;
  int whole = 0;
  int other = 0;
  for (const Step& step : steps) {
    if (!step.block) continue;
    ++blocks;
    std::string named = NamedPrefix(step.region);
    if (step.region == wanted) {
      ++whole;
    } else if (!named.empty() && step.region == BlockLines(named)) {
      if (other++ == 0) found.otherPrefix = named;
    }
  }
  if (!pop10Seen) {
    found.state = BlockState::kNoBlock;
  } else if (blocks == 0) {
    found.state = BlockState::kOwnPop10;
  } else if (whole == blocks) {
    found.state = BlockState::kInstalled;
  } else if (whole + other == blocks) {
    found.state = BlockState::kOtherDirectory;
  } else {
    found.state = BlockState::kNotWhole;
  }
  if (found.state != BlockState::kOtherDirectory) found.otherPrefix.clear();

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.block) continue;
    if (step.line == "***POP10" && i + 1 < steps.size() && steps[i + 1].block) {
      std::size_t j = i + 1;
      while (j < steps.size() && (steps[j].block || steps[j].line.empty())) ++j;
      // A label and the blocks behind it that end the menu go with their
      // empty lines.
      if (j == steps.size()) break;
      if (steps[j].line.rfind("***", 0) == 0) continue;
    }
    found.removal += step.line + "\r\n";
  }
  return found;
}

}  // namespace gv::test
