#!/bin/sh
# cmake/dist.sh OUT: writes OUT/pocklewit-<version>.tar.gz, the release tarball, and prints its
# path. Its files are the tree's as they are now: those git tracks or would (.gitignore's rules),
# less what .gitattributes marks export-ignore; in an unpacked tarball, which has no .git, the
# same rules pick the same files. The same files give the same bytes whoever packs them: names
# sorted, owner root, modes 0644 and 0755 (directories and executables) whatever the umask, and
# every time the changelog's (SOURCE_DATE_EPOCH where that is set).
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)}
mkdir -p "$out"
tarball=$(cd "$out" && pwd)/pocklewit-$version.tar.gz
# Outside a checkout, a repository of its own lists the tree's files by the same rules.
scratch=""
if ! git -C "$src" rev-parse --show-toplevel 2>/dev/null | grep -qxF "$src"; then
  scratch=$(mktemp -d)
  git init -q "$scratch"
  export GIT_DIR=$scratch/.git GIT_WORK_TREE=$src
fi
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
list=$(mktemp)
cd "$src"
git ls-files -z --cached --others --exclude-standard |
  git check-attr -z --stdin export-ignore |
  # name NUL attribute NUL value NUL: keep the names whose value is not "set", and that exist
  # (a tracked file deleted in the tree is gone from the release too).
  awk 'BEGIN { RS = "\0"; ORS = "\0" } NR % 3 == 1 { name = $0 } NR % 3 == 0 && $0 != "set" { print name }' |
  xargs -0 sh -c 'for f; do [ -f "$f" ] && printf "%s\n" "$f"; done' sh |
  # each file's directories too, so that unpacking makes them with these modes
  awk '{ print; while (sub("/[^/]*$", "")) print }' | LC_ALL=C sort -u |
  sed 's|^|./|' >"$list"
sed -i '1i .' "$list"
tar --create --no-recursion --verbatim-files-from -T "$list" --format=gnu \
  --transform="s|^\\.|pocklewit-$version|" \
  --owner=0 --group=0 --numeric-owner --mode='a+rX,u+w,go-w' --mtime="@$epoch" \
  -f - | gzip -9n >"$tarball.new"
rm -f "$list"
mv "$tarball.new" "$tarball"
echo "$tarball"
