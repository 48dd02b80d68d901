// The one failure that stops a run at the point where it happens: an open,
// create, read, write or close that failed. The driver alone reports it.
#ifndef GVMENU_MENU_FATAL_IO_ERROR_H_
#define GVMENU_MENU_FATAL_IO_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/sys_error.h"

namespace gv {

// A fixed location per failing operation, printed as "SSSS:OOOO", so that the
// same failure always reports the same place.
struct Place {
  std::uint16_t segment;
  std::uint16_t offset;
};

constexpr Place kPlaceProbeClose{0x0001, 0x0008};
constexpr Place kPlaceOpenMenu{0x0001, 0x0010};
constexpr Place kPlaceCreateWork{0x0001, 0x0020};
constexpr Place kPlaceCloseMenu{0x0001, 0x0030};
constexpr Place kPlaceCloseWork{0x0001, 0x0040};
constexpr Place kPlaceReadMenu{0x0002, 0x0010};
constexpr Place kPlaceSeekMenu{0x0002, 0x0020};
constexpr Place kPlaceWriteWork{0x0002, 0x0030};

class FatalIoError : public std::runtime_error {
 public:
  FatalIoError(int code, Place place, const std::string& cause)
      : std::runtime_error(cause), code_(code), place_(place) {}
  int code() const { return code_; }
  Place place() const { return place_; }

 private:
  int code_;
  Place place_;
};

inline void ThrowIfFailed(const SysError& e, Place place) {
  if (e.Failed()) throw FatalIoError(e.code, place, e.cause);
}

}  // namespace gv

#endif  // GVMENU_MENU_FATAL_IO_ERROR_H_
