#!/bin/sh
# Runs a Windows program of the cross build under Wine, quietly, in a Wine
# prefix of its own beside the build.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/gvmenu-wine-prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# A second drive, Y:, on another file system where there is one, for the
# tests of a menu on another drive than the current directory. Wine reads
# its drives from dosdevices on every lookup, so the first run (which makes
# the prefix) is the only one without it.
# scripts/test.sh gives each run a drive of its own.
drive=${GVMENU_WINE_DRIVE_Y:-/dev/shm/gvmenu-wine-drive-y}
[ -n "${GVMENU_WINE_DRIVE_Y:-}" ] || { [ -d /dev/shm ] && [ -w /dev/shm ]; } ||
  drive=${TMPDIR:-/tmp}/gvmenu-wine-drive-y
mkdir -p "$drive"
if [ -d "$WINEPREFIX/dosdevices" ] && [ ! -e "$WINEPREFIX/dosdevices/y:" ]; then
  ln -s "$drive" "$WINEPREFIX/dosdevices/y:" 2>/dev/null || true
fi
export GVMENU_TEST_OTHER_DRIVE=Y:
for wine in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$wine" >/dev/null 2>&1; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: Wine is not installed (apt-get install wine64)" >&2
exit 127
