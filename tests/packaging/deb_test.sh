#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from this build tree, unpacked into a temporary root,
# its programs run from there without a display, its desktop entry and AppStream metadata validated as
# installed, and the entry pointing at what the package really holds.
# usage: deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli update-desktop-database xdg-mime; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version) != $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From the binaries (shlibdeps), and what only Qt's loader needs.
for needed in libc6 libqt6quick6 libcurl4 libssl3 qml6-module-qtquick qml6-module-qtquick-layouts libqt6svg6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
app=network.ostrova.Wallet
desktop=$root/usr/share/applications/$app.desktop
metainfo=$root/usr/share/metainfo/$app.metainfo.xml
for f in usr/bin/ostrova-wallet usr/bin/ostrova-cli usr/share/icons/hicolor/scalable/apps/$app.svg; do
  [ -f "$root/$f" ] || fail "$f not in the package"
done
[ -f "$desktop" ] && [ -f "$metainfo" ] || fail "desktop entry or metadata not in the package"

# No display: --version and --help answer before any window system is looked for.
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$@"; }
[ "$(run "$root/usr/bin/ostrova-wallet" --version)" = "ostrova-wallet $version" ] || fail "ostrova-wallet --version"
run "$root/usr/bin/ostrova-wallet" --help | grep -q '^usage: ostrova-wallet' || fail "ostrova-wallet --help"
[ "$(run "$root/usr/bin/ostrova-cli" --version)" = "ostrova-cli $version" ] || fail "ostrova-cli --version"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
validation=$(appstreamcli validate --no-net "$metainfo" 2>&1) || { echo "$validation"; fail "appstreamcli validate"; }
if grep -qE '^[EW]:' <<<"$validation"; then echo "$validation"; fail "appstreamcli warnings"; fi

# The entry must start the packaged program with the packaged icon, and the metadata name this release.
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$exec_program is not a packaged program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not the packaged icon"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" || fail "metadata launches another entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metadata has no release $version"

# ostrova: links open the wallet: what installing the package does for the desktop (its trigger runs
# update-desktop-database), then the lookup a browser makes, confined to the unpacked root and an empty home.
grep -qx 'MimeType=x-scheme-handler/ostrova;' "$desktop" || fail "entry does not take ostrova: links"
grep -qx 'Exec=ostrova-wallet %u' "$desktop" || fail "entry does not hand the link to the program"
update-desktop-database "$root/usr/share/applications"
handler=$(env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_DIRS="$work/home" XDG_DATA_DIRS="$root/usr/share" \
  xdg-mime query default x-scheme-handler/ostrova)
[ "$handler" = "$app.desktop" ] || fail "x-scheme-handler/ostrova opens '$handler', not $app.desktop"
echo "ok"
