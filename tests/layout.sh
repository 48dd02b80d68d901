#!/bin/sh
# The folders of src/ stand in layers, driver over replace over menu over
# platform: a file includes only from its own folder and those below it.
#
# Usage: tests/layout.sh SOURCE_DIR
set -eu
cd "$1/src"
status=0
for folder in platform menu replace driver; do
  case $folder in
    platform) higher="menu replace driver" ;;
    menu) higher="replace driver" ;;
    replace) higher="driver" ;;
    driver) higher="" ;;
  esac
  for up in $higher; do
    if grep -n "#include \"$up/" "$folder"/*.h "$folder"/*.cc; then
      echo "FAIL: $folder/ includes from $up/, which stands above it"
      status=1
    fi
  done
done
exit $status
