# The hardening that Debian builds every package with: the flags that
# dpkg-buildflags gives with every hardening feature on (stack protector,
# _FORTIFY_SOURCE=2, relro and bind-now, PIE), plus stack-clash and
# control-flow protection, which Debian 12's dpkg leaves to the compiler.
include(CheckCXXCompilerFlag)

find_program(GVMENU_DPKG_BUILDFLAGS dpkg-buildflags)
if(GVMENU_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${GVMENU_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
else()
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

foreach(flag -fstack-clash-protection -fcf-protection=full)
  string(MAKE_C_IDENTIFIER "GVMENU_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
# Debian 12's C start files carry no CET note, so the linker would drop the
# one every object of ours has: mark the program as built for indirect-
# branch tracking and shadow stacks. The loader turns them on only when
# every object it loads is marked, which Debian 12's libc is not, so this
# changes nothing there and is right where it is.
if(GVMENU_HAS_fcf_protection_full AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_link_options(-Wl,-z,ibt -Wl,-z,shstk)
endif()
