#!/bin/sh
# Packs the Windows build in BUILD-DIR (build-win unless given) into
# BUILD-DIR/gvmenu-<version>-win64.zip, which unpacks into the one folder
# gvmenu-<version>-win64. It is the same bytes from every build of one
# commit: the members in a fixed order, with the time of the last commit
# (SOURCE_DATE_EPOCH where it is set), fixed permissions, and no owner or
# other Unix fields.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-win}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
# strip writes it into the exe's header, where the link wrote none.
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
folder=gvmenu-$version-win64
zip="$(cd "$build" && pwd)/$folder.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$folder" --strip >/dev/null
find "$stage/$folder" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
chmod 755 "$stage/$folder/gvmenu.exe"
find "$stage/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$zip"
# The folder first, then its files by name. -X leaves out the owner and the
# extra time fields; the DOS time in each entry is local time, so it is
# taken in UTC.
(cd "$stage" && find "$folder" | LC_ALL=C sort | TZ=UTC0 zip -X -9 -q -@ "$zip")
echo "$zip"
