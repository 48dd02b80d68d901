// Ctrl-C as the platform notes it. The handler only sets the flag; the
// console acts on it, and a wait that it cut short looks at it to end.
#ifndef GVMENU_PLATFORM_BREAK_FLAG_H_
#define GVMENU_PLATFORM_BREAK_FLAG_H_

namespace gv {

// Whether a Ctrl-C is pending, leaving it pending.
bool BreakPending();
// Whether a Ctrl-C was pending, clearing it.
bool TakeBreak();

}  // namespace gv

#endif  // GVMENU_PLATFORM_BREAK_FLAG_H_
