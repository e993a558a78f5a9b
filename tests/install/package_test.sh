#!/usr/bin/env bash
# package_test.sh: the Debian packages as a maintainer checks them, made from copies of the
# source tree the way the README says to make them.
#
#   package_test.sh SOURCE_DIR
#
# The tree's files are copied twice, to directories of different names, each given one commit
# at the same fixed time (SOURCE_DATE_EPOCH is unset, so the packages take the commit's time).
# The first copy is built by `./kelx --version` alone and packaged by `cpack -G DEB`; the second
# is configured and packaged without a build of its own, and again with -DKELX_X11=OFF. Checks:
# the two builds' packages are byte-identical; lintian --pedantic reports nothing; every
# hardening feature is in the program and the module; each package holds what it should and
# depends on what it should, without maintainer scripts; installing both in a scratch dpkg
# root and removing them leaves no file and no package behind. Exits 77 (skipped) when a tool
# it needs is missing.
set -euo pipefail
name=package
source_dir=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL ($name): $*"
    exit 1
}
check() { # check WHAT GOT WANT
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}
for tool in git cmake cpack ninja dpkg dpkg-deb dpkg-shlibdeps lintian hardening-check objdump; do
    command -v "$tool" >/dev/null || {
        echo "skipped: $tool is not installed"
        exit 77
    }
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "skipped: $source_dir is not a git work tree"
    exit 77
}
unset SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
epoch=1700000000 # 2023-11-14 22:13:20 UTC

# copy DIR: the source tree's files (as they are now, committed or not) in DIR, committed
# once at $epoch.
copy() {
    mkdir -p "$1"
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        (cd "$source_dir" && xargs -0 cp --parents -P -t "$1" 2>/dev/null) ||
        fail "cannot copy the source tree to $1"
    (cd "$1" && git init -q && git add -A &&
        GIT_AUTHOR_DATE=@$epoch GIT_COMMITTER_DATE=@$epoch git -c user.name=kelx \
            -c user.email=kelx@example.org commit -q -m tree) >"$tmp/git.log" 2>&1 ||
        fail "git: $(cat "$tmp/git.log")"
}
# package BUILD_DIR LOG: cpack -G DEB in BUILD_DIR.
package() {
    (cd "$1" && cpack -G DEB) >"$2" 2>&1 || fail "cpack in $1 failed: $(tail -n 30 "$2")"
}

a=$tmp/first
b=$tmp/second-copy
copy "$a"
copy "$b"
# The README's way: the run script builds the program alone, cpack builds the rest.
(cd "$a" && ./kelx --version) >"$tmp/version" 2>"$tmp/kelx.err" ||
    fail "./kelx --version: $(cat "$tmp/kelx.err")"
grep -q '^Kelvane .* [0-9]' "$tmp/version" || fail "--version: $(cat "$tmp/version")"
package "$a/build/release" "$tmp/cpack-a.log"
(cd "$b" && cmake --preset release) >"$tmp/configure-b.log" 2>&1 ||
    fail "configuring: $(cat "$tmp/configure-b.log")"
package "$b/build/release" "$tmp/cpack-b.log"
(cd "$b" && cmake --preset release -B build/nox11 -DKELX_X11=OFF) >"$tmp/configure-c.log" 2>&1 ||
    fail "configuring without X11: $(cat "$tmp/configure-c.log")"
package "$b/build/nox11" "$tmp/cpack-c.log"

version=$(sed -n 's/^project(kelx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
kelx_deb=kelx_${version}-1_${arch}.deb
x11_deb=kelx-x11_${version}-1_${arch}.deb
wayland_deb=kelx-wayland_${version}-1_${arch}.deb
check "packages made" "$(cd "$a/build/release" && LC_ALL=C ls -- *.deb | tr '\n' ' ')" \
    "$wayland_deb $x11_deb $kelx_deb "
check "packages made without X11" "$(cd "$b/build/nox11" && LC_ALL=C ls -- *.deb | tr '\n' ' ')" \
    "$wayland_deb $kelx_deb "
for deb in "$kelx_deb" "$x11_deb" "$wayland_deb"; do
    cmp "$a/build/release/$deb" "$b/build/release/$deb" ||
        fail "$deb differs between two builds of the same commit"
done
kelx=$a/build/release/$kelx_deb
x11=$a/build/release/$x11_deb
wayland=$a/build/release/$wayland_deb
nox11=$b/build/nox11/$kelx_deb

# lintian, pedantic, with every tag shown: nothing but hardening-no-fortify-functions (see
# the hardening checks below for why it stays). The packages' own overrides carry their
# reasons beside them.
lintian --pedantic -E -I "$kelx" "$x11" "$wayland" "$nox11" >"$tmp/lintian" 2>&1 || true
grep '^[A-Z]: ' "$tmp/lintian" |
    grep -v '^I: kelx\(-x11\|-wayland\)\?: hardening-no-fortify-functions ' &&
    fail "lintian: $(cat "$tmp/lintian")"

# files DEB: the package's files and directories, one a line, without the leading ".".
files() { dpkg-deb -c "$1" | awk '{ print substr($6, 2) }'; }
for deb in "$kelx" "$x11" "$wayland" "$nox11"; do
    # Root's files, one time for every file (the commit's), no maintainer script.
    check "owners of $deb" "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)" root/root
    check "times in $deb" "$(dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | sort -u)" \
        "2023-11-14 22:13"
    check "control files of $deb" \
        "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr "\n" " ")" "./control ./md5sums "
done
changelog_date=$(dpkg-deb --fsys-tarfile "$kelx" | tar -xO ./usr/share/doc/kelx/changelog.Debian.gz |
    gzip -d | sed -n 's/^ -- .*>  //p')
check "the changelog's date" "$changelog_date" "Tue, 14 Nov 2023 22:13:20 +0000"

# kelx: the program, its manual page and documents; nothing of X.
kelx_files=$(files "$kelx")
for f in /usr/bin/kelx /usr/share/man/man1/kelx.1.gz /usr/share/doc/kelx/copyright \
    /usr/share/doc/kelx/changelog.Debian.gz /usr/share/doc/kelx/README.md \
    /usr/share/lintian/overrides/kelx; do
    grep -qxF "$f" <<<"$kelx_files" || fail "$f not in kelx: $kelx_files"
done
grep -E '\.so$|\.desktop$|\.png$|LICENSE' <<<"$kelx_files" && fail "kelx holds the files above"
check "kelx's files without X11" "$(files "$nox11")" "$kelx_files"
# Its dependencies: the C library and terminfo's, whatever their versions.
depends=$(dpkg-deb -f "$kelx" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | tr '\n' ' ')
check "kelx's Depends" "$depends" "libc6 libtinfo6 "
check "kelx's Suggests" "$(dpkg-deb -f "$kelx" Suggests)" "kelx-x11, kelx-wayland"
check "kelx's Suggests without X11" "$(dpkg-deb -f "$nox11" Suggests)" kelx-wayland

# kelx-x11: the module, the desktop entry and the icons at every size, on this kelx.
x11_files=$(files "$x11")
for f in /usr/lib/kelx/kelx_x11.so /usr/share/applications/kelx.desktop \
    /usr/share/doc/kelx-x11/copyright /usr/share/doc/kelx-x11/changelog.Debian.gz \
    /usr/share/lintian/overrides/kelx-x11; do
    grep -qxF "$f" <<<"$x11_files" || fail "$f not in kelx-x11: $x11_files"
done
for size in 16 22 24 32 48 64 128 256; do
    grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/kelx.png" <<<"$x11_files" ||
        fail "no ${size}x$size icon in kelx-x11: $x11_files"
done
x11_depends=$(dpkg-deb -f "$x11" Depends)
grep -q "^kelx (= ${version}-1), " <<<"$x11_depends" || fail "kelx-x11's Depends: $x11_depends"
for lib in libx11-6 libxft2 libfontconfig1; do
    grep -qF "$lib" <<<"$x11_depends" || fail "kelx-x11's Depends lacks $lib: $x11_depends"
done

# kelx-wayland: the Wayland module alone, on this kelx, with the libraries it links.
wayland_files=$(files "$wayland")
for f in /usr/lib/kelx/kelx_wayland.so /usr/share/doc/kelx-wayland/copyright \
    /usr/share/doc/kelx-wayland/changelog.Debian.gz /usr/share/lintian/overrides/kelx-wayland; do
    grep -qxF "$f" <<<"$wayland_files" || fail "$f not in kelx-wayland: $wayland_files"
done
grep -E '\.desktop$|\.png$|kelx_x11' <<<"$wayland_files" && fail "kelx-wayland holds the files above"
wayland_depends=$(dpkg-deb -f "$wayland" Depends)
grep -q "^kelx (= ${version}-1), " <<<"$wayland_depends" ||
    fail "kelx-wayland's Depends: $wayland_depends"
for lib in libwayland-client0 libwayland-cursor0 libxkbcommon0 libfreetype6 libfontconfig1; do
    grep -qF "$lib" <<<"$wayland_depends" ||
        fail "kelx-wayland's Depends lacks $lib: $wayland_depends"
done

# The hardening features, in the program and in the module. hardening-check must find the
# stack protector, PIE (a library has none, which it says and ignores), read-only relocations
# and immediate binding. Two of its lines cannot say yes here: FORTIFY protects only calls
# whose buffer has a size known where it is called, and neither binary makes such a call (no
# __*_chk function is imported; lintian's hardening-no-fortify-functions comes from the same
# finding), so every compilation is checked for the flag instead; and Debian 12's startup
# files (crti.o, crtn.o) carry no control-flow marking, so no program linked with them is
# marked, Debian's own less included: the instructions -fcf-protection adds are looked for.
dpkg-deb -x "$kelx" "$tmp/unpacked"
dpkg-deb -x "$x11" "$tmp/unpacked"
dpkg-deb -x "$wayland" "$tmp/unpacked"
program=$tmp/unpacked/usr/bin/kelx
module=$tmp/unpacked/usr/lib/kelx/kelx_x11.so
for elf in "$program" "$module" "$tmp/unpacked/usr/lib/kelx/kelx_wayland.so"; do
    hardening-check "$elf" >"$tmp/hardening" 2>&1 || true
    for line in "Stack protected: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
        grep -qF " $line" "$tmp/hardening" || fail "hardening-check: $(cat "$tmp/hardening")"
    done
    grep -qE ' Position Independent Executable: (yes|no, regular shared library \(ignored\))$' \
        "$tmp/hardening" || fail "hardening-check: $(cat "$tmp/hardening")"
    # (grep -c reads to the end: with -q, objdump would die of SIGPIPE and fail the pipe.)
    [ "$(objdump -d "$elf" | grep -c endbr64)" -gt 0 ] || fail "no control-flow protection in $elf"
done
# The program has frames of more than a page, which the stack-clash probes must guard.
[ "$(objdump -d "$program" | grep -cE 'orq +\$0x0,\(%rsp\)')" -gt 0 ] ||
    fail "no stack-clash probe in $program"
flags=(-fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2)
commands=$(grep '"command"' "$a/build/release/compile_commands.json")
[ -n "$commands" ] || fail "no compile commands in $a/build/release"
for flag in "${flags[@]}"; do
    without=$(grep -cv -- " $flag " <<<"$commands" || true)
    check "compilations without $flag" "$without" 0
done

# Nothing but the package's own sections: no compiler notes, no symbols.
for elf in usr/bin/kelx usr/lib/kelx/kelx_x11.so usr/lib/kelx/kelx_wayland.so; do
    sections=$(readelf -S -W "$tmp/unpacked/$elf")
    grep -qE ' \.(comment|note|symtab|debug_info) ' <<<"$sections" && fail "$elf keeps: $sections"
done
out=$("$tmp/unpacked/usr/bin/kelx" --headless 80x25 "$source_dir/LICENSE") ||
    fail "the packaged program failed"
grep -q 'Kelvane Viewer' <<<"$out" || fail "the packaged program shows: $out"

# dpkg -i of both into a scratch root, then dpkg -r: no file left, no package left in any
# state (a package with maintainer scripts would stay behind as "rc").
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-depends --force-not-root --log=/dev/null "$@"; }
dpkg_root -i "$kelx" "$x11" "$wayland" >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.log")"
check "installed" "$(dpkg-query --root="$root" -W -f '${db:Status-Abbrev}${Package} ' 2>&1)" \
    "ii kelx ii kelx-wayland ii kelx-x11 "
"$root/usr/bin/kelx" --version >/dev/null || fail "the installed program failed"
dpkg_root -r kelx-wayland kelx-x11 kelx >"$tmp/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$tmp/dpkg.log")"
check "left after dpkg -r" "$(dpkg-query --root="$root" -W -f '${db:Status-Abbrev}${Package} ' 2>&1)" ""
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort | tr '\n' ' ')
check "files left after dpkg -r" "$left" ". ./var ./var/lib "
echo "ok: $name"
