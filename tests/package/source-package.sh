#!/bin/sh
# source-package.sh SRC OUT CACHE: what a build daemon does with a release. make dist's tarball
# of SRC becomes a source package; a minimal Debian chroot (debootstrap's buildd variant, from
# the archive this machine's apt uses; made once and kept in CACHE as a pristine copy) gets only
# what that package declares (apt-get build-dep on the unpacked source); dpkg-buildpackage -us
# -uc builds it there with the network cut, as an unprivileged user, its dh_auto_test running
# the tests that need no display. lintian then finds no error and no warning in the .dsc, the
# .changes and the .deb. Skipped (77) where not root, where debootstrap or lintian is missing, or
# where the archive cannot be reached.
set -eu
src=$1 out=$2 cache=$3
[ "$(id -u)" = 0 ] || { echo "Skipped: debootstrap and chroot need root"; exit 77; }
for tool in debootstrap unshare chroot dpkg-source lintian; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is not installed"; exit 77; }
done
suite=bookworm
# The archive: the first URI of this machine's deb822 sources, else of sources.list.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print ($2 ~ /^\[/ ? $3 : $2); exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || { echo "Skipped: no Debian archive is configured in /etc/apt"; exit 77; }
timeout 60 /usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$(mktemp)" >/dev/null 2>&1 ||
  { echo "Skipped: the archive $mirror cannot be reached"; exit 77; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
base=$cache/$suite-buildd
if [ ! -f "$base/.complete" ]; then
  echo "Making the chroot in $base from $mirror (once; later runs reuse it)"
  rm -rf "$base"
  mkdir -p "$cache"
  debootstrap --variant=buildd "$suite" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log"; echo "debootstrap failed (log: $cache/debootstrap.log)"; exit 1; }
  # The machine's own sources and apt settings, so that apt reaches the archive as the host does.
  rm -f "$base/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$base/etc/apt/sources.list.d/" 2>/dev/null ||
    cp /etc/apt/sources.list "$base/etc/apt/"
  cp -r /etc/apt/apt.conf.d/. "$base/etc/apt/apt.conf.d/"
  rm -rf "$base/var/cache/apt/archives/"*.deb
  touch "$base/.complete"
fi

# Each run starts from the pristine chroot; downloaded packages are kept beside it.
root=$out/root
rm -rf "$out"
mkdir -p "$out" "$cache/archives/partial"
cp -a "$base" "$root"
tarball=$("$src/cmake/dist.sh" "$out")
tar -xzf "$tarball" -C "$out"
chmod -R a+rX,u+w,go-w "$out/pocklewit-$version"
(cd "$out" && dpkg-source -b "pocklewit-$version" >/dev/null)
mkdir "$root/build"
cp "$out/pocklewit_$version.dsc" "$out/pocklewit_$version.tar.xz" "$root/build/"

# In a mount namespace of its own: /proc, /dev and the package cache for the chroot, gone with it.
cat >"$out/in-chroot.sh" <<SCRIPT
set -eu
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
chroot "$root" sh -ec '
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
  cd /build
  dpkg-source -x pocklewit_$version.dsc pocklewit-$version
  apt-get -q update
  apt-get -q -y --no-install-recommends build-dep ./pocklewit-$version
  chown -R nobody:nogroup /build'
echo "Building without network, as nobody"
unshare -n chroot --userspec=nobody:nogroup "$root" env -i PATH=/usr/bin:/bin HOME=/nonexistent \
  LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=parallel=$(nproc) \
  sh -ec 'cd /build/pocklewit-$version && dpkg-buildpackage -us -uc'
SCRIPT
echo "Building $tarball in a clean $suite chroot"
unshare -m --propagation private sh "$out/in-chroot.sh" >"$out/build.log" 2>&1 ||
  { tail -60 "$out/build.log"; echo "The clean build failed (log: $out/build.log)"; exit 1; }
tail -25 "$out/build.log"
grep -q '^\[  PASSED  \]' "$out/build.log" || { echo "dh_auto_test ran no tests"; exit 1; }
cd "$root/build"
lintian --fail-on error,warning -I --pedantic "pocklewit_${version}_$arch.changes" \
  "pocklewit_$version.dsc" "pocklewit_${version}_$arch.deb"
echo "lintian: no errors, no warnings"
