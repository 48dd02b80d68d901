#!/bin/sh
# Runs a Windows program of the cross build under Wine, quietly, in a Wine
# prefix of its own beside the build.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/gvmenu-wine-prefix}"
export WINEPREFIX
export WINEDEBUG=-all
for wine in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$wine" >/dev/null 2>&1; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: Wine is not installed (apt-get install wine64)" >&2
exit 127
