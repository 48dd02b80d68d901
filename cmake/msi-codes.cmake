# The codes of the MSI (scripts/windows-msi.sh). The upgrade code is the same
# for every version, so that a newer MSI finds and replaces an older one;
# the product code is the version's own, derived from the version (a
# name-based GUID), so that every build of a version has the one that a
# deployment tool detects and removes it by, and README.txt can name it.
#
# As a script, `cmake -DNAME=TEXT -P cmake/msi-codes.cmake` prints the GUID
# derived from TEXT, and `cmake -DVERSION=V -P ...` the product code of V.
set(GVMENU_MSI_UPGRADE_CODE 6C1F3E52-8D0B-4C7A-9A4E-2F1B5D7C0E31)

function(gvmenu_msi_guid text out)
  string(UUID guid NAMESPACE ${GVMENU_MSI_UPGRADE_CODE} NAME "${text}" TYPE SHA1 UPPER)
  set(${out} ${guid} PARENT_SCOPE)
endfunction()

function(gvmenu_msi_product_code version out)
  gvmenu_msi_guid("gvmenu product code ${version}" guid)
  set(${out} ${guid} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED VERSION)
    gvmenu_msi_product_code("${VERSION}" guid)
  elseif(DEFINED NAME)
    gvmenu_msi_guid("${NAME}" guid)
  else()
    set(guid ${GVMENU_MSI_UPGRADE_CODE})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${guid})
endif()
