#!/bin/sh
# appstream.sh ROOT DOCS: what a software centre reads from the installed package in ROOT. The
# metainfo passes appstreamcli's pedantic checks; each screenshot it names is a PNG committed in
# DOCS, 16:9 and at least 620 pixels wide, with the size the metainfo gives (icons.py checks the
# icons).
set -eu
root=$1 docs=$2
command -v appstreamcli >/dev/null || { echo "Skipped: appstreamcli is not installed"; exit 77; }
metainfo=$root/usr/share/metainfo/example.pocklewit.Pocklewit.metainfo.xml
appstreamcli validate --pedantic --no-net "$metainfo"
# The width and height of a PNG, from its header.
size() {
  head -c 8 "$1" | od -An -c | tr -d ' \n' | grep -q '211PNG\\r\\n032\\n' || { echo "not a PNG"; return; }
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                                            $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
status=0
shots=$(grep -o '<image [^>]*>[^<]*' "$metainfo")
[ -n "$shots" ] || { echo "no screenshots"; exit 1; }
echo "$shots" | while read -r line; do
  url=${line##*>}
  w=$(echo "$line" | sed -n 's/.*width="\([0-9]*\)".*/\1/p')
  h=$(echo "$line" | sed -n 's/.*height="\([0-9]*\)".*/\1/p')
  file=$docs/${url##*/}
  [ -f "$file" ] || { echo "$url: no $file"; exit 1; }
  set -- $(size "$file")
  [ "$1 $2" = "$w $h" ] || { echo "$file is $1 x $2, the metainfo says $w x $h"; exit 1; }
  [ "$1" -ge 620 ] && [ $(($1 * 9)) -eq $(($2 * 16)) ] || { echo "$file: $1 x $2 is not 16:9 from 620 wide"; exit 1; }
  echo "screenshot $file: $1 x $2"
done || status=1
exit $status
