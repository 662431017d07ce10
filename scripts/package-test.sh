#!/usr/bin/env bash
# Tests the Debian package in a clean Debian 12 root: builds it twice from
# scratch and checks that the two .deb files are byte-identical (or takes the
# .deb given, without that check), checks it with lintian (no errors) and
# that its README.md is there only compressed, as README.md.gz with the
# README's bytes, makes a minimal
# bookworm root with mmdebstrap (--mode=unshare: no root needed where user
# namespaces are allowed), installs the package there with apt so that its
# dependencies come from the mirror, and runs from PATH:
#   tamrovex-tool --version, config-installer -f DIR (the tree must equal the
#   one the build's own config-installer writes), tape-editor under Xvfb
#   opening a tape given on the command line (a screenshot is kept),
#   man tamrovex-tool, and the desktop's type of a native tape.
# Needs the network (the Debian mirror) and a few minutes; CI does not run it.
#
# Usage: bash scripts/package-test.sh [PACKAGE.deb] [-- CMAKE_ARGS...]
# Environment: MIRROR (default http://deb.debian.org/debian), OUT (where the
# results and the screenshot go; default build-package/package-test).
set -euo pipefail
cd "$(dirname "$0")/.."
MIRROR=${MIRROR:-http://deb.debian.org/debian}
OUT=${OUT:-$PWD/build-package/package-test}

bash scripts/setup.sh mmdebstrap lintian
deb=
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  deb=$(realpath "$1")
  shift
fi
[ "${1:-}" = "--" ] && shift
if [ -z "$deb" ]; then
  # Two builds from nothing must give the same bytes (SOURCE_DATE_EPOCH
  # from the changelog, see scripts/build-package.sh).
  deb=$(bash scripts/build-package.sh "$@" | tail -n 1)
  first=$(mktemp /tmp/tamrovex-first-build.XXXXXX.deb)
  cp "$deb" "$first"
  rm -rf build-package
  deb=$(bash scripts/build-package.sh "$@" | tail -n 1)
  echo "== two builds from scratch"
  if cmp "$first" "$deb"; then
    echo "ok: the two builds are byte-identical ($(stat -c %s "$deb") bytes)"
    rm -f "$first"
  else
    echo "FAILED: the two builds differ (the first is kept as $first)"
    exit 1
  fi
fi
echo "== package: $deb"
rm -rf "$OUT"
mkdir -p "$OUT"

echo "== lintian"
lintian --display-experimental --pedantic --fail-on error "$deb" \
  2>&1 | grep -v "^running with root privileges" | tee "$OUT/lintian.txt"

echo "== the README in /usr/share/doc"
doc=./usr/share/doc/tamrovex-utilities
dpkg-deb -c "$deb" | awk '{print $NF}' >"$OUT/contents.txt"
unpacked=$(mktemp -d /tmp/tamrovex-package-doc.XXXXXX)
dpkg-deb -x "$deb" "$unpacked"
if grep -qx "$doc/README.md.gz" "$OUT/contents.txt" &&
   ! grep -qx "$doc/README.md" "$OUT/contents.txt" &&
   gzip -dc "$unpacked/$doc/README.md.gz" | cmp -s - README.md; then
  echo "ok: README.md.gz only, with the README's bytes"
  rm -rf "$unpacked"
else
  echo "FAILED: the package's README (see $OUT/contents.txt)"
  rm -rf "$unpacked"
  exit 1
fi

# The tree config-installer -f must write, from the build's own program; the
# same absolute paths inside the clean root, as the files name them.
work=$(mktemp -d /tmp/tamrovex-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
manifest() {  # DIR...: every directory and file below, files with their hash
  for d in "$@"; do
    (cd "$d" && find . -type d | sed 's|$|/|' && find . -type f -exec sha256sum {} +) |
      sed "s|^|$(basename "$d"): |"
  done | LC_ALL=C sort
}
HOME=$work/home build-package/installer/config-installer -f "$work/tree" >/dev/null
manifest "$work/tree" "$work/home" >"$OUT/expected-tree.txt"
rm -rf "$work/tree" "$work/home"
cp "$deb" "$work/"
declare -f manifest >"$work/manifest.sh"

cat >"$work/inside.sh" <<EOF
#!/bin/bash
# Runs in the clean root; every result goes to $work/out, the status last.
set -u
W=$work
EOF
cat >>"$work/inside.sh" <<'EOF'
mkdir -p "$W/out"
exec >"$W/out/log.txt" 2>&1
source "$W/manifest.sh"
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
export DEBIAN_FRONTEND=noninteractive
echo "== apt-get install ./$(basename "$W"/*.deb)"
apt-get install -y --no-install-recommends "$W"/*.deb | grep -E "^(Setting up|Processing)" | head -40
check "installed with its dependencies" "dpkg-query -W -f='\${Status}' tamrovex-utilities | grep -q 'install ok installed'"
for p in tamrovex-tool tape-editor config-installer; do
  check "$p from PATH" "[ \"\$(command -v $p)\" = /usr/bin/$p ]"
done
echo "== tamrovex-tool --version"
tamrovex-tool --version | tee "$W/out/version.txt"
check "the version line" "grep -qx 'tamrovex-tool [0-9.]*' $W/out/version.txt"

echo "== config-installer -f $W/tree"
HOME=$W/home config-installer -f "$W/tree"
check "config-installer exit status 0" "[ $? -eq 0 ]"
manifest "$W/tree" "$W/home" >"$W/out/tree.txt"
check "the tree (files and bytes) as the build's program writes it" \
  "[ \$(wc -l <$W/out/tree.txt) -gt 100 ]"

echo "== tape-editor -- game.tap under Xvfb"
mkdir -p "$W/tapes" && cd "$W/tapes"
printf 'HELLO FROM THE PACKAGE\n' >hello.txt
tamrovex-tool tape build game.tap hello.txt
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  tape-editor -- game.tap 2>"$0/out/editor-stderr.txt" & pid=$!
  for i in $(seq 100); do
    w=$(xdotool search --onlyvisible --name "^tamrovex tape editor - game.tap\$" 2>/dev/null | head -n 1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  sleep 1
  import -window root "$0/out/tape-editor.png"
  echo "window: ${w:-none}" >"$0/out/editor-window.txt"
  kill $pid' "$W"
cat "$W/out/editor-window.txt"
check "the editor window titled after the tape" "! grep -q none $W/out/editor-window.txt"
check "nothing on the editor's standard error" "[ ! -s $W/out/editor-stderr.txt ]"

echo "== man tamrovex-tool"
MANWIDTH=80 man --warnings tamrovex-tool >"$W/out/man.txt" 2>"$W/out/man-warnings.txt"
head -n 12 "$W/out/man.txt"
check "man page with the commands" "grep -q '^   tamrovex-tool tape list' $W/out/man.txt"
check "no warnings from man" "[ ! -s $W/out/man-warnings.txt ]"

echo "== the desktop's view of the package"
gio info -a standard::content-type game.tap | tee "$W/out/type.txt"
check "a native tape's type, by its content" "grep -q application/x-tamrovex-tape $W/out/type.txt"
for t in application/x-tamrovex-tape audio/x-wav; do
  gio mime $t | tee "$W/out/handler.txt"
  check "tape-editor offered for $t" "grep -q '^	org.tamrovex.TapeEditor.desktop' $W/out/handler.txt"
done
check "the icon in the theme" "[ -f /usr/share/icons/hicolor/64x64/apps/org.tamrovex.TapeEditor.png ]"
echo "status: $failed" >"$W/out/status.txt"
EOF

echo "== clean Debian 12 root (mmdebstrap), package installed with apt"
tools=xvfb,xauth,xfonts-base,xdotool,imagemagick,man-db,shared-mime-info,libglib2.0-bin,desktop-file-utils
mmdebstrap --mode=unshare --variant=apt --include="$tools" \
  --customize-hook="mkdir -p \"\$1$work\"" \
  --customize-hook="copy-in $work/$(basename "$deb") $work/inside.sh $work/manifest.sh $work" \
  --customize-hook="chroot \"\$1\" bash $work/inside.sh" \
  --customize-hook="copy-out $work/out $OUT" \
  bookworm /dev/null "deb $MIRROR bookworm main" "deb $MIRROR bookworm-updates main" \
  >"$OUT/mmdebstrap.log" 2>&1 || { tail -n 20 "$OUT/mmdebstrap.log"; exit 1; }
grep "^I: success" "$OUT/mmdebstrap.log" || true

cat "$OUT/out/log.txt"
status=1
if [ -f "$OUT/out/status.txt" ] && grep -qx "status: 0" "$OUT/out/status.txt"; then
  status=0
fi
if ! diff -u "$OUT/expected-tree.txt" "$OUT/out/tree.txt" >"$OUT/tree.diff"; then
  echo "FAILED: the tree written in the clean root differs (see $OUT/tree.diff)"
  status=1
else
  echo "ok: the tree equals the build's ($(wc -l <"$OUT/expected-tree.txt") lines)"
fi
echo "screenshot: $OUT/out/tape-editor.png"
[ $status -eq 0 ] && echo "package test passed" || echo "package test FAILED"
exit $status
