#!/bin/sh
# source-package.sh SRC OUT: what a distribution does with a release. make dist's tarball of
# SRC's last commit, unpacked in OUT, builds with dpkg-buildpackage -us -uc as a build machine
# runs it (Debian's flags, no network, nothing installed: the build dependencies must be there
# already; the tests that need no display run in dh_auto_test), and lintian finds no error and no
# warning in the .dsc, the .changes and the .deb (its infos are printed).
set -eu
src=$1 out=$2
for tool in git dpkg-buildpackage dh lintian; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is not installed"; exit 77; }
done
git -C "$src" rev-parse HEAD >/dev/null 2>&1 || { echo "Skipped: $src is not a git checkout"; exit 77; }
missing=$(cd "$src" && dpkg-checkbuilddeps 2>&1) ||
  { echo "Skipped: the build dependencies are not installed: $missing"; exit 77; }
rm -rf "$out"
tarball=$("$src/cmake/dist.sh" "$out")
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
tar -xzf "$tarball" -C "$out"
# No network where a namespace of its own can be had (as root), and no apt: one that stops the
# build is first on PATH.
isolate=""
unshare -n true 2>/dev/null && isolate="unshare -n"
mkdir "$out/no-apt"
for cmd in apt apt-get; do
  printf '#!/bin/sh\necho "the build called %s" >&2\nexit 1\n' $cmd >"$out/no-apt/$cmd"
  chmod +x "$out/no-apt/$cmd"
done
echo "Building $tarball${isolate:+ without network}"
(cd "$out/pocklewit-$version" && PATH=$out/no-apt:$PATH env -u DISPLAY -u WAYLAND_DISPLAY \
  $isolate dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 ||
  { tail -60 "$out/build.log"; echo "dpkg-buildpackage failed (log: $out/build.log)"; exit 1; }
grep -E '^\[==========\] .* ran|PASSED|FAILED' "$out/build.log" || { echo "dh_auto_test ran no tests"; exit 1; }
changes=$out/pocklewit_${version}_$(dpkg --print-architecture).changes
cd "$out"
lintian --fail-on error,warning -I --pedantic "$changes" "pocklewit_$version.dsc" \
  "pocklewit_${version}_$(dpkg --print-architecture).deb"
echo "lintian: no errors, no warnings"
