#!/bin/sh
# Packs the Windows build in BUILD-DIR (build-win unless given) into
# BUILD-DIR/gvmenu-<version>-x64.msi with wixl (Debian's msitools): a
# per-machine install of gvmenu.exe, gvmenu.txt, README.txt and LICENSE.txt
# into C:\Program Files\gvmenu, whose folder goes on the end of the system
# Path and off it again on removal. VERSION, where given, is the version the
# MSI says it is (the tests build a lower one to upgrade from) in place of
# the build's; OUTPUT where it is written.
#
# It is the same bytes from every build of one commit: its files carry the
# time of the last commit (SOURCE_DATE_EPOCH where it is set), and so does
# the summary that wixl would date with the time of the build; its package
# code, which wixl would draw at random, is derived from what it holds.
# Its product code is the version's own: a version's MSIs of every build
# have the one that README.txt names.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-win}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
version=${2:-$built}
msi=${3:-$(cd "$build" && pwd)/gvmenu-$version-x64.msi}
for tool in wixl msibuild faketime; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "windows-msi.sh: $tool is missing (apt-get install wixl msitools faketime)" >&2
    exit 127
  }
done
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/files" --strip >/dev/null
find "$stage/files" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The codes (cmake/msi-codes.cmake): the upgrade code of every version, the
# product code of this one, and a package code derived from what the
# package holds.
codes=$PWD/cmake/msi-codes.cmake
upgrade=$(cmake -P "$codes")
product=$(cmake -DVERSION="$version" -P "$codes")
package=$(cmake -DNAME="gvmenu package $version $(cd "$stage/files" &&
  find . -type f | LC_ALL=C sort | xargs sha256sum)" -P "$codes")

rm -f "$msi"
# wixl dates the summary with the time it runs, and finds the files by
# names relative to where it runs.
at="@$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')"
wxs=$PWD/packaging/gvmenu.wxs
(cd "$stage" && TZ=UTC0 faketime -f "$at" wixl -a x64 -D Version="$version" \
  -D ProductCode="$product" -D UpgradeCode="$upgrade" -D Stage=files -o "$msi" "$wxs")
# wixl has no element for an environment variable: the Path entry is a row
# of the Environment table, with the standard actions that write and remove
# it. "=-*Path" is the system's Path (*), set on install (=) and taken out
# on removal (-); "[~];" appends the folder to what is there, and only that
# part goes again.
TZ=UTC0 faketime -f "$at" msibuild "$msi" -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL,
    \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE,
    \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
    VALUES ('PathEntry', '=-*Path', '[~];[INSTALLDIR]', 'Program')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`)
    VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`)
    VALUES ('WriteEnvironmentStrings', 5200)" \
  -s gvmenu "the gvmenu authors" "x64;1033" "{$package}"
echo "$msi"
