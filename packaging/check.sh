#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh made in BUILD/packages
# (BUILD defaults to build-release): lintian finds no error and no warning;
# the desktop entry validates; each package holds exactly the files listed
# in packaging/NAME.contents, with those modes; the programs run from a copy
# unpacked into a throw-away root; the manual pages render without a warning
# and list the same options as the programs' help; the version of the
# packages, of packaging/changelog and of the manual pages agree; the
# installer carries the configured release feed host.
# Prints what it checked and exits 1 at the first failure.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build=${1:-build-release}
fail() { echo "check: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
host=$(sed -n 's/^ROKU_INSTALLER_FEED_HOST:STRING=//p' "$build/CMakeCache.txt")
installer_deb=$build/packages/roku-installer_${version}_amd64.deb
sim_deb=$build/packages/roku-sim_${version}_amd64.deb
for deb in "$installer_deb" "$sim_deb"; do
  [ -f "$deb" ] || fail "no package $deb (run scripts/package.sh)"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/roku_installer_package.XXXXXX")
trap 'rm -rf "$root"' EXIT

# --- lintian: its whole output is shown; an error or a warning fails.
echo "check: lintian $(basename "$installer_deb") $(basename "$sim_deb")"
if ! lintian --fail-on error,warning --display-info "$installer_deb" "$sim_deb" >"$root/lintian" 2>&1; then
  cat "$root/lintian" >&2
  fail "lintian reported an error or a warning"
fi
sed 's/^/  /' "$root/lintian"
echo "check: lintian: no error, no warning"

# --- Control fields.
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's newest entry is $changelog_version, the project is $version"
for deb in "$installer_deb" "$sim_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* ]] || fail "$(basename "$deb"): no dependencies computed from its libraries ($depends)"
  echo "check: $(dpkg-deb -f "$deb" Package) Depends: $depends"
done
[ "$(dpkg-deb -f "$installer_deb" Recommends)" = xdg-utils ] || fail "roku-installer does not recommend xdg-utils"
# The keyring's library: remembered passwords go through libsecret.
[[ $(dpkg-deb -f "$installer_deb" Depends) == *libsecret-1-0* ]] ||
  fail "roku-installer does not depend on libsecret-1-0"

# --- Contents: paths and modes, compared with the expected lists.
for deb in "$installer_deb" "$sim_deb"; do
  name=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort -k3 >"$root/$name.contents"
  if ! diff -u "packaging/$name.contents" "$root/$name.contents" >&2; then
    fail "$name holds other files than packaging/$name.contents lists (- expected, + found)"
  fi
  echo "check: $name holds the $(wc -l <"$root/$name.contents") expected entries"
  dpkg-deb -x "$deb" "$root/fs"
done

# --- The desktop entry.
desktop=$root/fs/usr/share/applications/roku-installer.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "check: desktop-file-validate: no remark"

# --- The programs, run from the unpacked root (--help only: no network).
for prog in roku_installer roku_sim; do
  "$root/fs/usr/bin/$prog" --help >"$root/$prog.help" || fail "$prog --help ended with status $?"
  echo "check: $prog --help from the unpacked package: $(head -n 1 "$root/$prog.help")"
done
[ "$("$root/fs/usr/bin/roku_installer" --version)" = "roku_installer $version" ] ||
  fail "roku_installer --version does not say version $version"
grep -q -F "$host" "$root/fs/usr/bin/roku_installer" ||
  fail "the packaged roku_installer does not name the release feed host $host"
echo "check: roku_installer fetches its releases from $host"

# --- The manual pages: rendered as lintian does, no warning; same options
# as the help; the package's version.
# Long options of a help text: the first on each line that starts with "  -".
help_options() { sed -n 's/^  -/-/p' "$1" | grep -o -- '--[a-z-]*' | sort -u; }
# Long options of a manual page's OPTIONS section: the first on each line
# after a .TP.
man_options() {
  zcat "$1" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' | sed -n '/^\.TP/{n;p}' |
    sed 's/\\-/-/g' | grep -o -- '--[a-z-]*' | sort -u
}
for prog in roku_installer roku_sim; do
  page=$root/fs/usr/share/man/man1/$prog.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man -l $prog.1 failed"
  [ -z "$warnings" ] || fail "man -l $prog.1 warns: $warnings"
  if ! diff -u <(help_options "$root/$prog.help") <(man_options "$page") >&2; then
    fail "$prog.1's OPTIONS differ from $prog --help (- help, + manual page)"
  fi
  zcat "$page" | grep -q "^\.TH .* \"$prog $version\"" || fail "$prog.1 does not say version $version"
  echo "check: man -l $prog.1: no warning; the options of $prog --help"
done
zcat "$root/fs/usr/share/man/man1/roku_installer.1.gz" | grep -q -F "https://$host/releases.json" ||
  fail "roku_installer.1 does not name the release feed https://$host/releases.json"

echo "check: both packages passed"
