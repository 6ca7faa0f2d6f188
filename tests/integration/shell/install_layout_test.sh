#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the executable with its external programs copied
# beside it, a link in bin/, the desktop entry for the reelhold: scheme, the icon.
#   install_layout_test.sh <build-folder>
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {
  if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1" >&2; fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "0 passed, 1 failed"; exit 1; }
app="$prefix/lib/reelhold"
check "executable installed" '[ -x "$app/reelhold" ] && [ ! -L "$app/reelhold" ]'
for name in yt-dlp ffmpeg ffprobe deno whisper-cli; do
  if [ -e "$build/bin/$name" ]; then
    check "$name copied beside the executable" '[ -x "$app/$name" ] && [ ! -L "$app/$name" ] && cmp -s "$app/$name" "$build/bin/$name"'
  fi
done
check "bin/reelhold leads to the executable" '[ "$(readlink -f "$prefix/bin/reelhold")" = "$(readlink -f "$app/reelhold")" ]'
entry="$prefix/share/applications/com.tarnfield.reelhold.desktop"
check "desktop entry registers the scheme" 'grep -qx "MimeType=x-scheme-handler/reelhold;" "$entry"'
check "desktop entry starts the installed executable" 'grep -qx "Exec=$prefix/bin/reelhold %u" "$entry"'
check "open-source notices installed beside the executable" 'cmp -s "$app/THIRD_PARTY_NOTICES.md" "$(dirname "$0")/../../../src/update/THIRD_PARTY_NOTICES.md"'
check "icon installed" '[ -s "$prefix/share/icons/hicolor/scalable/apps/com.tarnfield.reelhold.svg" ]'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
