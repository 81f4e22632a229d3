#!/bin/sh
# cmake/need-packages.sh LIST...: installs the Debian packages of each named list
# (cmake/packages/LIST.txt, one package a line, # comments) that are not installed yet; i386 ones,
# such as wine32:i386, after adding that architecture. Not root: prints the command to run and
# fails.
set -eu
lists=$(dirname "$0")/packages
wanted=""
for list in "$@"; do
  [ -f "$lists/$list.txt" ] || { echo "need-packages: no list $lists/$list.txt" >&2; exit 2; }
  wanted="$wanted $(sed 's/#.*//' "$lists/$list.txt")"
done
missing=""
for p in $wanted; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "Missing packages:$missing"
  case "$missing" in *:i386*) echo "Run: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing" ;;
  *) echo "Run: sudo apt-get update && sudo apt-get install -y$missing" ;; esac
  exit 1
fi
case "$missing" in *:i386*) dpkg --add-architecture i386 ;; esac
echo "Installing:$missing"
apt-get -o DPkg::Lock::Timeout=600 update -qq && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq$missing
