#!/usr/bin/env bash
# The .deb of scripts/package, unpacked into a throwaway root the way dpkg lays it out: the
# files land where the package says, and the installed executable starts and serves the pages.
# Usage: deb_install_test.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
tmp="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/scripts/package" "$build" "$tmp/out" >/dev/null
deb="$tmp/out/downloads/brindle_amd64.deb"
[ -f "$deb" ] || fail "no package at the landing page's download name"
# The downloads folder holds exactly the packages the build says it makes (its servers' buttons).
[ "$(ls "$tmp/out/downloads")" = "$(sort "$build/packaging/downloads.txt")" ] ||
  fail "downloads folder $(ls "$tmp/out/downloads" | tr '\n' ' ') is not the build's list $(tr '\n' ' ' < "$build/packaging/downloads.txt")"

info="$(dpkg-deb -f "$deb" Package Version Architecture Depends)"
grep -q '^Package: brindle$' <<<"$info" || fail "package name: $info"
grep -q '^Architecture: amd64$' <<<"$info" || fail "architecture: $info"
grep -q 'libwebkit2gtk-4.1' <<<"$info" || fail "the web view library is not a dependency: $info"
# The administrator prompt comes from pkexec, not from the obsolete policykit-1.
grep -Eq '^Depends: .*(^|, )pkexec(,|$)' <<<"$info" || fail "pkexec is not a dependency: $info"
grep -q 'policykit-1' <<<"$info" && fail "depends on the obsolete policykit-1: $info"

# Debian's own checker: no error. The bundle's place in /opt is accepted only through the
# overrides the package ships (with their reason); warnings are allowed.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
lintian --no-cfg --fail-on none "$deb" >"$tmp/lintian" 2>&1 || fail "lintian did not run: $(cat "$tmp/lintian")"
if grep -q '^E:' "$tmp/lintian"; then fail "lintian reports errors:
$(grep '^E:' "$tmp/lintian")"; fi

dpkg-deb -x "$deb" "$tmp/root"
r="$tmp/root"
[ -x "$r/opt/brindle/bin/brindle" ] || fail "no executable in /opt/brindle/bin"
[ "$(readlink "$r/usr/bin/brindle")" = /opt/brindle/bin/brindle ] || fail "/usr/bin/brindle does not lead to the bundle"
[ -f "$r/opt/brindle/brindle-bundle.json" ] || fail "the bundle has no marker, the updater would not recognise it"
grep -q '^Exec=brindle$' "$r/usr/share/applications/brindle.desktop" || fail "desktop entry"
grep -q '^Icon=brindle$' "$r/usr/share/applications/brindle.desktop" || fail "desktop entry icon"
for size in 32 128 512; do
  [ -s "$r/usr/share/icons/hicolor/${size}x${size}/apps/brindle.png" ] || fail "icon ${size}x${size}"
done
[ -f "$r/usr/share/polkit-1/actions/com.brindle.desktop.update.policy" ] || fail "polkit action"
# The executable is fully stripped: no symbol table, no debug sections.
readelf -S -W "$r/opt/brindle/bin/brindle" | grep -Eq ' \.(symtab|debug_[a-z]+) ' && fail "the executable is not stripped"
# Copyright in the machine-readable form, a native changelog naming this version, the manual page.
doc="$r/usr/share/doc/brindle"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable form"
version="$(dpkg-deb -f "$deb" Version)"
gunzip -c "$doc/changelog.gz" > "$tmp/changelog"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] || fail "the changelog does not name version $version"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Source)" = brindle ] || fail "the changelog is not brindle's"
# The manual page renders and names the command line the executable takes.
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$r/usr/share/man/man1/brindle.1.gz" > "$tmp/man" 2>/dev/null || fail "the manual page does not render"
for words in 'brindle serve [--port N]' 'brindle [--automation]' '--port N' '--automation'; do
  grep -qF -- "$words" "$tmp/man" || fail "the manual page does not describe '$words'"
done
grep -q '^brindle: dir-or-file-in-opt ' "$r/usr/share/lintian/overrides/brindle" || fail "no lintian override for the bundle in /opt"
# Every file belongs to root, whoever built the package.
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root"

# The updater's release archive holds the same bundle, nothing outside it.
tar -tzf "$tmp/out"/brindle-*-linux-x86_64.tar.gz > "$tmp/entries"
grep -qx './bin/brindle' "$tmp/entries" || fail "release archive without bin/brindle"
grep -qx './brindle-bundle.json' "$tmp/entries" || fail "release archive without its marker"
grep -Eq '(^/|(^|/)\.\.(/|$))' "$tmp/entries" && fail "release archive entry outside the bundle"

# The installed executable starts in serve mode and answers with its pages.
mkdir -p "$tmp/data"
BRINDLE_DATA_DIR="$tmp/data" BRINDLE_LOG_DIR="$tmp/data/logs" BRINDLE_DOWNLOADS_DIR="$tmp/out/downloads" \
  "$r/opt/brindle/bin/brindle" serve --port 0 >"$tmp/serve.out" 2>&1 &
server=$!
port=""
for _ in $(seq 1 600); do
  port="$(sed -n 's#^Serving Brindle at http://127.0.0.1:\([0-9]*\)/$#\1#p' "$tmp/serve.out")"
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the installed brindle exited: $(cat "$tmp/serve.out")"
  sleep 0.1
done
[ -n "$port" ] || fail "the installed brindle did not start serving: $(cat "$tmp/serve.out")"
# Pages answer only the browser admitted through the one-time address the server printed.
access="$(grep -o "http://127\.0\.0\.1:$port/__open?key=[0-9a-f]*" "$tmp/serve.out")" || fail "no access address printed"
curl -fsS -c "$tmp/cookies" -o /dev/null "$access"
curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/" | grep -qx 403 || fail "a page answered without the cookie"
page="$(curl -fsS -b "$tmp/cookies" "http://127.0.0.1:$port/")"
grep -q 'rel="manifest" href="/manifest.json"' <<<"$page" || fail "the landing page lacks its manifest link"
curl -fsS "http://127.0.0.1:$port/manifest.json" | python3 -c 'import json,sys; assert json.load(sys.stdin)["short_name"] == "Brindle"' ||
  fail "the manifest is not served"
# The landing page's .deb button downloads this very package, as an attachment.
curl -fsS -b "$tmp/cookies" -D "$tmp/headers" -o "$tmp/fetched.deb" "http://127.0.0.1:$port/downloads/brindle_amd64.deb"
cmp -s "$tmp/fetched.deb" "$deb" || fail "the download is not the package"
grep -qi '^content-disposition: attachment' "$tmp/headers" || fail "the package is not sent as an attachment"
for bad in '..%2Fbrindle-1.tar.gz' '.hidden' 'sub%2Fx'; do
  code="$(curl -s -b "$tmp/cookies" -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/downloads/$bad")"
  [ "$code" = 404 ] || fail "/downloads/$bad answered $code"
done
echo "ok"
