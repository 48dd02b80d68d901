# Read by cpack before it packs: where SOURCE_DATE_EPOCH is not set, the
# time of the source tree's last commit stands in for it, so that the
# members of a package carry that time and never the time of the build.
# Where neither can be had, no package is made: one with the build's time
# would differ from every other build of the same commit.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_GVMENU_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE gvmenu_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE gvmenu_failed ERROR_VARIABLE gvmenu_why)
  if(gvmenu_failed EQUAL 0 AND gvmenu_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${gvmenu_epoch}")
  else()
    string(STRIP "${gvmenu_why}" gvmenu_why)
    message(FATAL_ERROR
      "SOURCE_DATE_EPOCH is not set, and git cannot give the time of the last commit of "
      "${CPACK_GVMENU_SOURCE_DIR} (${gvmenu_failed}: ${gvmenu_why}), which the package's files "
      "carry so that every build of a commit is the same bytes. Install git (apt-get install "
      "git) and build in a clone of your own, or set SOURCE_DATE_EPOCH to that time.")
  endif()
endif()
