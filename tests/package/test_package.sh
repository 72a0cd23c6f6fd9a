#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a finished build tree and checks it as an installer would:
# its control data, its files, its desktop entry and AppStream data, lintian's verdict, and that
# the program in it starts.   test_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/vantorra_*.deb)
echo "package: $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
depends=$(printf '%s\n' "$info" | sed -n 's/^ Depends: //p')
for needed in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins traceroute; do
    printf '%s\n' "$depends" | grep -qw -- "$needed" || fail "Depends lacks $needed: $depends"
done
# Versioned, so that a package that only provides the name (GNU inetutils') does not satisfy it.
printf '%s\n' "$depends" | grep -qF 'traceroute (>= 1:2.0)' ||
    fail "Depends lacks the versioned traceroute: $depends"
# A Wayland desktop without XWayland needs Qt's Wayland plugin to show the window.
recommends=$(printf '%s\n' "$info" | sed -n 's/^ Recommends: //p')
printf '%s\n' "$recommends" | grep -qw -- qt6-wayland || fail "Recommends lacks qt6-wayland: $recommends"
printf '%s\n' "$info" | grep -q '^ Package: vantorra$' || fail "package name"
printf '%s\n' "$info" | grep -q '^ Version: 1.0.0$' || fail "version"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/vantorra ./usr/share/vantorra/splash.png \
    ./usr/share/applications/org.quillmarsh.Vantorra.desktop \
    ./usr/share/metainfo/org.quillmarsh.Vantorra.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.quillmarsh.Vantorra.svg \
    ./usr/share/icons/hicolor/256x256/apps/org.quillmarsh.Vantorra.png \
    ./usr/share/doc/vantorra/copyright ./usr/share/doc/vantorra/changelog.gz \
    ./usr/share/man/man1/vantorra.1.gz ./usr/share/bash-completion/completions/vantorra; do
    printf '%s\n' "$contents" | grep -qx -- "$path" || fail "missing $path"
done

command -v lintian >/dev/null || fail "lintian is missing: run scripts/install-deps.sh"
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then
    printf '%s\n' "$lintian_out" >&2
    fail "lintian reports errors"
fi

# A fresh root with the package unpacked into it.
root="$work/root"
dpkg-deb -x "$deb" "$root"
# The licence terms in Debian's machine-readable form, and a changelog that reads back.
copyright="$root/usr/share/doc/vantorra/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "copyright is not machine-readable"
grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "copyright names no GPL-3.0-or-later"
zcat "$root/usr/share/doc/vantorra/changelog.gz" | head -1 | grep -q '^vantorra (1.0.0) ' ||
    fail "changelog does not name this version"
desktop="$root/usr/share/applications/org.quillmarsh.Vantorra.desktop"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quillmarsh.Vantorra.metainfo.xml" ||
    fail "AppStream data does not validate"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" \
    "$root/usr/share/metainfo/org.quillmarsh.Vantorra.metainfo.xml" || fail "launchable"

# The installed program answers --version and --help with no display, and exits 0.
version=$(env -u QT_QPA_PLATFORM DISPLAY= "$root/usr/bin/vantorra" --version) || fail "--version failed"
[ "$version" = "vantorra 1.0.0" ] || fail "--version said: $version"
env -u QT_QPA_PLATFORM DISPLAY= "$root/usr/bin/vantorra" --help | grep -q '^Usage: vantorra \[options\] \[target\.\.\.\]$' ||
    fail "--help"
# The completion knows the options.
bash -c "source '$root/usr/share/bash-completion/completions/vantorra' &&
    COMP_WORDS=(vantorra --rep) COMP_CWORD=1 && _vantorra && [ \"\${COMPREPLY[*]}\" = '--report --report=' ]" ||
    fail "bash completion"

# The installed program starts, finds its picture and stays up until it is ended.
status=0
QT_QPA_PLATFORM=offscreen timeout 4 "$root/usr/bin/vantorra" > "$work/stdout" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/stdout"; fail "the program ended by itself (status $status)"; }
! grep -q 'Splash error' "$work/stdout" || fail "splash error"
echo "package checks passed"
