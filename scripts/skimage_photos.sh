#!/usr/bin/env bash
# Puts python3-skimage's test photographs astronaut.png, chelsea.png and
# coffee.png into DEST. They come from the installed package when it is
# there, else from the package file itself (apt-get download, unpacked with
# dpkg-deb, nothing installed). Photos already in DEST are kept.
#   skimage_photos.sh DEST
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = "--help" ]; then
  echo "usage: skimage_photos.sh DEST   copies astronaut.png, chelsea.png and coffee.png into DEST"
  [ $# -eq 1 ] && exit 0 || exit 2
fi
dest=$1
photos=(astronaut.png chelsea.png coffee.png)
mkdir -p "$dest"
have=1
for p in "${photos[@]}"; do [ -s "$dest/$p" ] || have=0; done
[ $have -eq 1 ] && exit 0

data=/usr/lib/python3/dist-packages/skimage/data
if [ ! -s "$data/astronaut.png" ]; then
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download -q python3-skimage >/dev/null)
  dpkg-deb -x "$work"/python3-skimage_*.deb "$work/root"
  data=$work/root/usr/lib/python3/dist-packages/skimage/data
fi
for p in "${photos[@]}"; do cp "$data/$p" "$dest/$p"; done
