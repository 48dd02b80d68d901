// A plain model of the rewrite pass over whole lines in memory, written
// straight from the rules, to check the streaming pass against.
#ifndef GVMENU_TESTS_SUPPORT_REFERENCE_PASS_H_
#define GVMENU_TESTS_SUPPORT_REFERENCE_PASS_H_

#include <cstddef>
#include <string>

namespace gv::test {

// The pull-down block for `prefix`, from the hand-written copy in tests/data.
std::string GoldenBlock(const std::string& prefix);

// The bytes `lines` stand for, each line followed by CR LF.
std::string CrLf(std::initializer_list<std::string> lines);

std::string ReferencePass(const std::string& source, const std::string& prefix, bool* blockWritten);

// A menu of `lines` numbered items, each ended by CR LF.
std::string ItemMenu(std::size_t lines);
// What a run with the directory c:/cad makes of `menu`.
std::string PassForCad(const std::string& menu);
// What a run with the directory `prefix` makes of `menu`.
std::string Installed(const std::string& menu, const std::string& prefix = "c:/cad");
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every line of `source` as the pass copies it: upper-cased, ended by CR LF,
// up to a ^Z; an empty source gives one empty line.
std::string ReferenceCopy(const std::string& source);

// The real pass on `source` in memory; the writer's buffer is as big as the
// reader's unless `writerSize` says otherwise (0: the default size).
std::string RunPass(const std::string& source, const std::string& prefix, bool* blockWritten,
                    std::size_t bufferSize = 0, std::size_t readLimit = 0,
                    std::size_t writerSize = static_cast<std::size_t>(-1));

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_REFERENCE_PASS_H_
