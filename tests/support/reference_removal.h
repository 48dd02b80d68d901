// A plain model, over whole lines in memory, of what a menu holds of the
// GLENTAVOR menu and of the menu without it, written straight from the rules
// README gives, to check the streaming scan and removal against.
#ifndef GVMENU_TESTS_SUPPORT_REFERENCE_REMOVAL_H_
#define GVMENU_TESTS_SUPPORT_REFERENCE_REMOVAL_H_

#include <string>

#include "menu/block_state.h"

namespace gv::test {

struct ReferenceFound {
  BlockState state = BlockState::kNoBlock;
  std::string otherPrefix;  // for kOtherDirectory
  std::string removal;      // the menu without its blocks
};

// `prefix` is the directory looked for, upper-cased or not.
ReferenceFound ReferenceRemoval(const std::string& source, const std::string& prefix);

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_REFERENCE_REMOVAL_H_
