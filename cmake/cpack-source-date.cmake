# Read by cpack before it packs: where SOURCE_DATE_EPOCH is not set, the
# time of the source tree's last commit stands in for it, so that the
# members of a package carry that time and never the time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_GVMENU_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE gvmenu_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE gvmenu_failed ERROR_QUIET)
  if(gvmenu_failed EQUAL 0 AND gvmenu_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${gvmenu_epoch}")
  endif()
endif()
