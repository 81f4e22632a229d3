#!/bin/sh
# Installs the Debian packages named as arguments that are not installed yet (i386 ones, such as
# wine32:i386, after adding that architecture). Not root: prints the command to run and fails.
missing=""
for p in "$@"; do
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
