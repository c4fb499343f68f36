#!/usr/bin/env bash
# Installs the build under a scratch prefix and from its .deb into a scratch root, and runs what a
# user runs from there: nothing may point back into the source or build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/dabrion bin/dabrion-cli bin/corvil lib/dabrion/dabrion-plugin-host \
         lib/dabrion/plugins/example_plugin.so share/dabrion/Template.lst share/dabrion/data/demo.sqlite \
         share/dabrion/Configuration_Templates/PostgreSQL.cfg.xml \
         share/applications/org.fennic.Dabrion.desktop share/applications/org.fennic.Corvil.desktop \
         share/icons/hicolor/scalable/apps/dabrion.svg share/icons/hicolor/48x48/apps/dabrion.png \
         share/icons/hicolor/256x256/apps/corvil.png share/metainfo/org.fennic.Dabrion.metainfo.xml \
         share/man/man1/dabrion.1 share/man/man1/dabrion-cli.1 share/man/man1/corvil.1 \
         share/bash-completion/completions/dabrion-cli; do
    [[ -e $prefix/$f ]] || fail "not installed: $f"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop entries do not validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/org.fennic.Dabrion.metainfo.xml" >/dev/null \
        || fail "the AppStream file does not validate"
fi
# The man page names every option dabrion-cli's --help names.
for opt in $("$prefix/bin/dabrion-cli" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -q -- "${opt//-/\\\\-}" "$prefix/share/man/man1/dabrion-cli.1" || fail "dabrion-cli.1 lacks $opt"
done

# From any folder, with a home of its own: a script on a new SQLite file, and the first start's
# demo profile, filled from the installed data.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere/home" "$elsewhere/run"
chmod 700 "$elsewhere/run"
export HOME=$elsewhere/home XDG_CONFIG_HOME=$elsewhere/home/.config XDG_DATA_HOME=$elsewhere/home/.local/share
export XDG_RUNTIME_DIR=$elsewhere/run QT_QPA_PLATFORM=offscreen
out=$(cd "$elsewhere" && "$prefix/bin/dabrion-cli" --connection-string "Provider=SQLite;Data Source=new.db" --rows - \
      <<< "create table t(a); insert into t values (42); select a from t;")
grep -qx 42 <<< "$out" || fail "the installed dabrion-cli did not run the script: $out"
[[ -f $elsewhere/new.db ]] || fail "no new database file"
(cd "$elsewhere" && timeout 60 "$prefix/bin/dabrion" --list-commands >/dev/null) || fail "dabrion --list-commands"
out=$(cd "$elsewhere" && "$prefix/bin/dabrion-cli" --connection "Demo (SQLite)" --rows - <<< "select count(*) from departments;")
grep -qE '^[1-9][0-9]*$' <<< "$out" || fail "the demo database was not set up from the installed data: $out"

# The package: what it lists, and dabrion-cli run from a scratch root it is unpacked into.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
    deb=$(ls "$work"/pkg/dabrion_*_amd64.deb)
    listing=$(dpkg-deb -c "$deb")
    for f in ./usr/bin/dabrion ./usr/bin/dabrion-cli ./usr/bin/corvil ./usr/share/applications/org.fennic.Dabrion.desktop \
             ./usr/share/man/man1/dabrion-cli.1 ./usr/lib/dabrion/dabrion-plugin-host; do
        grep -q " $f$" <<< "$listing" || fail "the package lacks $f"
    done
    dpkg-deb -f "$deb" Depends | grep -q libqt6core6 || fail "the package's Depends lack the Qt libraries"
    dpkg-deb -f "$deb" Recommends | grep -q xdg-utils || fail "the package does not recommend xdg-utils"
    dpkg -x "$deb" "$work/root"
    "$work/root/usr/bin/dabrion-cli" --help | grep -q -- --connection-string || fail "dabrion-cli --help from the package"
fi
echo "installed and packaged: ok"
