#!/usr/bin/env bash
# debian_test.sh: the Debian source package built and checked as a maintainer does, from a
# clean clone of the tree.
#
#   debian_test.sh SOURCE_DIR
#
# The tree's files (as they are now, committed or not) are committed once in a scratch
# repository and cloned twice, to directories of different names; each clone is built by
# `dpkg-buildpackage -us -uc`. Checks: the two builds' packages are byte-identical; lintian
# --pedantic -E -I on the .changes (source and binaries) reports nothing, and each of the
# package's overrides gives its reason; every compilation has dpkg-buildflags' flags once and
# none of the project's own hardening set; the hardening features are in the binaries; each
# package holds what it should and depends on what it should, with no maintainer scripts,
# under the maintainer of DEBFULLNAME and DEBEMAIL; the icons take under 50 KB; the AppStream
# metainfo passes appstreamcli validate --pedantic; the autopkgtests pass (by autopkgtest's
# null runner in a scratch system where it can run, else against the packages installed in a
# scratch dpkg root); dpkg -r leaves that root empty. Exits 77 (skipped) when a tool it needs
# is missing.
#
# The builds use the nocheck profile: CI runs the same tests on the same commit in its test
# workflow, and running them again in two package builds would triple their time.
set -euo pipefail
name=debian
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
for tool in git dpkg-buildpackage dh dpkg-deb lintian hardening-check appstreamcli objdump; do
    command -v "$tool" >/dev/null || {
        echo "skipped: $tool is not installed"
        exit 77
    }
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "skipped: $source_dir is not a git work tree"
    exit 77
}
export LC_ALL=C.UTF-8 TZ=UTC
unset SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS DEB_BUILD_PROFILES NAME EMAIL
# The maintainer the packages must name, and the project's address for the metainfo: an
# address of the domain kept for examples, as this is one.
export DEBFULLNAME="Package Test" DEBEMAIL="package-test@example.org"
export KELX_URL=https://kelx.example.org/tree
maintainer="Package Test <package-test@example.org>"

# The tree, committed once, then a clean clone of it in each build's directory.
mkdir "$tmp/tree"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && xargs -0 cp --parents -P -t "$tmp/tree" 2>/dev/null) ||
    fail "cannot copy the source tree"
(cd "$tmp/tree" && git init -q && git add -A && git -c user.name=kelx \
    -c user.email=kelx@example.org commit -q -m tree) >"$tmp/git.log" 2>&1 ||
    fail "git: $(cat "$tmp/git.log")"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# build DIR: dpkg-buildpackage in a clone at DIR/kelx; its files come in DIR.
build() {
    git clone -q "$tmp/tree" "$1/kelx" || fail "git clone to $1"
    (cd "$1/kelx" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -Pnocheck) >"$1/build.log" 2>&1 ||
        fail "dpkg-buildpackage in $1: $(tail -n 40 "$1/build.log")"
}
a=$tmp/first
b=$tmp/second-build
build "$a"
build "$b"

version=$(sed -n '1s/^kelx (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
check "the changelog's version" "$version" \
    "$(sed -n 's/^project(kelx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
arch=$(dpkg --print-architecture)
changes=kelx_${version}_$arch.changes
made=$(cd "$a" && ls -- *.deb *.dsc *.tar.* | sort | tr '\n' ' ')
check "files made" "$made" "kelx-dbgsym_${version}_$arch.deb kelx-wayland-dbgsym_${version}_$arch.deb \
kelx-wayland_${version}_$arch.deb kelx-x11-dbgsym_${version}_$arch.deb \
kelx-x11_${version}_$arch.deb kelx_$version.dsc kelx_$version.tar.xz kelx_${version}_$arch.deb "
for f in $made; do
    cmp "$a/$f" "$b/$f" || fail "$f differs between two builds of the same commit"
done
kelx=$a/kelx_${version}_$arch.deb
x11=$a/kelx-x11_${version}_$arch.deb
wayland=$a/kelx-wayland_${version}_$arch.deb

# lintian, pedantic, every tag shown: nothing, and each override says why it is there.
lintian --pedantic -E -I "$a/$changes" >"$tmp/lintian" 2>&1 || true
grep -E "^[A-Z]: " "$tmp/lintian" && fail "lintian: $(cat "$tmp/lintian")"
for overrides in "$source_dir"/debian/*lintian-overrides "$source_dir"/debian/source/lintian-overrides; do
    [ -f "$overrides" ] || continue
    awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next }
         !reason { print FILENAME ": no reason above: " $0; bad = 1 } { reason = 0 }
         END { exit bad }' \
        "$overrides" || fail "an override without its reason"
done

# The flags: dpkg-buildflags' (with every hardening feature), each once in every compilation,
# and none of the project's own hardening set that dpkg-buildflags does not give.
# (dh_auto_configure adds CPPFLAGS to CMake's CXXFLAGS, which CMake alone would leave out.)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
compiles=$(grep -E '/c\+\+ .* -c ' "$a/build.log" || true)
[ "$(wc -l <<<"$compiles")" -gt 20 ] || fail "no compilations in the build's log"
# (dpkg-buildflags maps the directory it runs in out of the debugging information.)
for flag in $(cd "$a/kelx" && dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS); do
    without=$(grep -cvF -- " $flag " <<<"$compiles" || true)
    check "compilations without $flag" "$without" 0
done
twice=$(grep -cE -- '-D_FORTIFY_SOURCE=.*-D_FORTIFY_SOURCE=' <<<"$compiles" || true)
check "compilations with _FORTIFY_SOURCE twice" "$twice" 0
for flag in -fstack-clash-protection -fcf-protection; do
    dpkg-buildflags --get CXXFLAGS | grep -qF -- "$flag" && continue
    check "compilations with the project's $flag" "$(grep -cF -- " $flag" <<<"$compiles" || true)" 0
done

# files DEB: the package's files and directories, one a line, without the leading ".".
files() { dpkg-deb -c "$1" | awk '{ print substr($6, 2) }'; }
for deb in "$kelx" "$x11" "$wayland"; do
    check "owners of $deb" "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)" root/root
    check "control files of $deb" \
        "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr "\n" " ")" "./ ./control ./md5sums "
    check "Maintainer of $deb" "$(dpkg-deb -f "$deb" Maintainer)" "$maintainer"
    check "Homepage of $deb" "$(dpkg-deb -f "$deb" Homepage)" ""
done
dsc=$(cat "$a/kelx_$version.dsc")
grep -qxF "Maintainer: $maintainer" <<<"$dsc" || fail "the source's Maintainer: $dsc"
grep -qxF "Format: 3.0 (native)" <<<"$dsc" || fail "the source's format: $dsc"
grep -q '^Homepage:' <<<"$dsc" && fail "a Homepage where there is none: $dsc"

# kelx: the program, its manual page and documents; nothing of X. Any architecture's kelx
# serves another's programs (it is a program, not a library).
kelx_files=$(files "$kelx")
for f in /usr/bin/kelx /usr/share/man/man1/kelx.1.gz /usr/share/doc/kelx/copyright \
    /usr/share/doc/kelx/changelog.gz /usr/share/doc/kelx/README.md.gz; do
    grep -qxF "$f" <<<"$kelx_files" || fail "$f not in kelx: $kelx_files"
done
grep -E '\.so$|\.desktop$|\.png$|\.xml$|LICENSE' <<<"$kelx_files" && fail "kelx holds the files above"
depends=$(dpkg-deb -f "$kelx" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | tr '\n' ' ')
check "kelx's Depends" "$depends" "libc6 libtinfo6 "
check "kelx's Suggests" "$(dpkg-deb -f "$kelx" Suggests)" "kelx-x11, kelx-wayland"
check "kelx's Multi-Arch" "$(dpkg-deb -f "$kelx" Multi-Arch)" foreign

# kelx-x11: the module, the desktop entry, the icons at every size and the metainfo, on this
# kelx. The module must be of kelx's architecture, which loads it: no Multi-Arch.
x11_files=$(files "$x11")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
metainfo=/usr/share/metainfo/org.example.kelx.metainfo.xml
for f in "/usr/lib/$multiarch/kelx/kelx_x11.so" /usr/share/applications/kelx.desktop "$metainfo" \
    /usr/share/doc/kelx-x11/copyright /usr/share/doc/kelx-x11/changelog.gz \
    /usr/share/lintian/overrides/kelx-x11; do
    grep -qxF "$f" <<<"$x11_files" || fail "$f not in kelx-x11: $x11_files"
done
for size in 16 22 24 32 48 64 128 256; do
    grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/kelx.png" <<<"$x11_files" ||
        fail "no ${size}x$size icon in kelx-x11: $x11_files"
done
x11_depends=$(dpkg-deb -f "$x11" Depends)
grep -q "^kelx (= $version), " <<<"$x11_depends" || fail "kelx-x11's Depends: $x11_depends"
for lib in libx11-6 libxft2 libfontconfig1; do
    grep -qF "$lib" <<<"$x11_depends" || fail "kelx-x11's Depends lacks $lib: $x11_depends"
done
dpkg-deb -f "$x11" | grep '^Multi-Arch:' && fail "kelx-x11 has a Multi-Arch field"

# kelx-wayland: the Wayland module alone, on this kelx, with the libraries it links.
wayland_files=$(files "$wayland")
for f in "/usr/lib/$multiarch/kelx/kelx_wayland.so" /usr/share/doc/kelx-wayland/copyright \
    /usr/share/doc/kelx-wayland/changelog.gz; do
    grep -qxF "$f" <<<"$wayland_files" || fail "$f not in kelx-wayland: $wayland_files"
done
grep -E '\.desktop$|\.png$|kelx_x11' <<<"$wayland_files" && fail "kelx-wayland holds the files above"
wayland_depends=$(dpkg-deb -f "$wayland" Depends)
grep -q "^kelx (= $version), " <<<"$wayland_depends" || fail "kelx-wayland's Depends: $wayland_depends"
for lib in libwayland-client0 libwayland-cursor0 libxkbcommon0 libfreetype6 libfontconfig1; do
    grep -qF "$lib" <<<"$wayland_depends" ||
        fail "kelx-wayland's Depends lacks $lib: $wayland_depends"
done

unpacked=$tmp/unpacked
dpkg-deb -x "$kelx" "$unpacked"
dpkg-deb -x "$x11" "$unpacked"
dpkg-deb -x "$wayland" "$unpacked"
icons=$(find "$unpacked/usr/share/icons" -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s }')
((icons < 50 * 1024)) || fail "the icons take $icons bytes"
echo "icons: $icons bytes"

# The metainfo, pedantically (its screenshots are not fetched), and its release is this one.
appstreamcli validate --pedantic --no-net "$unpacked$metainfo" >"$tmp/appstream" 2>&1 ||
    fail "appstreamcli: $(cat "$tmp/appstream")"
grep -qF "<release version=\"$version\"" "$unpacked$metainfo" || fail "the metainfo's release"
grep -qF "<image>$KELX_URL/docs/screenshot-about.png</image>" "$unpacked$metainfo" ||
    fail "the metainfo's screenshots: $(cat "$unpacked$metainfo")"

# The hardening features. hardening-check must find the stack protector, PIE (a library has
# none, which it says and ignores), read-only relocations and immediate binding; FORTIFY's
# checked calls in the program. The module makes no call whose buffer's size the compiler
# knows, so it has no checked call to find (lintian's override of the same says so).
program=$unpacked/usr/bin/kelx
module=$unpacked/usr/lib/$multiarch/kelx/kelx_x11.so
wayland_module=$unpacked/usr/lib/$multiarch/kelx/kelx_wayland.so
for elf in "$program" "$module" "$wayland_module"; do
    hardening-check "$elf" >"$tmp/hardening" 2>&1 || true
    for line in "Stack protected: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
        grep -qF " $line" "$tmp/hardening" || fail "hardening-check: $(cat "$tmp/hardening")"
    done
    grep -qE ' Position Independent Executable: (yes|no, regular shared library \(ignored\))$' \
        "$tmp/hardening" || fail "hardening-check: $(cat "$tmp/hardening")"
done
hardening-check "$program" >"$tmp/hardening" 2>&1 || true
grep -qF ' Fortify Source functions: yes' "$tmp/hardening" ||
    fail "no checked call in $program: $(cat "$tmp/hardening")"
# Nothing but the package's own sections: no compiler notes kept, no symbols.
for elf in "$program" "$module" "$wayland_module"; do
    sections=$(readelf -S -W "$elf")
    grep -qE ' \.(symtab|debug_info) ' <<<"$sections" && fail "$elf keeps: $sections"
done

# The packages installed in a scratch dpkg root, for the autopkgtests below and for dpkg -r.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-depends --force-not-root --log=/dev/null "$@"; }
dpkg_root -i "$kelx" "$x11" "$wayland" >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.log")"
check "installed" "$(dpkg-query --root="$root" -W -f '${db:Status-Abbrev}${Package} ' 2>&1)" \
    "ii kelx ii kelx-wayland ii kelx-x11 "

# The autopkgtests, by autopkgtest itself where this process can give its null runner a
# scratch system: as root, in a mount namespace of its own whose /usr, /etc and /var are
# overlays, so that what it installs lands in the overlays and this system stays as it was.
# Status 99: the overlays could not be mounted (a container whose root is an overlay itself);
# autopkgtest's 16: the testbed failed (apt without a network, say).
autopkgtest_itself() {
    command -v autopkgtest >/dev/null && command -v unshare >/dev/null && [ "$(id -u)" = 0 ] ||
        return 99
    unshare -m --propagation private sh -c 'o=$1; shift
        for d in usr etc var; do
            mkdir -p "$o/$d.upper" "$o/$d.work" &&
                mount -t overlay overlay -o "lowerdir=/$d,upperdir=$o/$d.upper,workdir=$o/$d.work" \
                    "/$d" || exit 99
        done
        exec autopkgtest "$@" -- null' sh "$tmp/overlays" "$a/$changes"
}
status=0
autopkgtest_itself >"$tmp/autopkgtest.log" 2>&1 || status=$?
case $status in
0)
    grep -E '^[a-z-]+ +PASS' "$tmp/autopkgtest.log" | sort -u | sed 's/^/autopkgtest: /'
    ;;
99 | 16)
    # Else as the null runner runs them, against the packages in the scratch root: each test
    # in debian/tests/control from the top of the source tree with the root's programs first on
    # PATH, failed by its status, or by any output on stderr unless it allows it.
    echo "autopkgtest itself cannot run here ($status); its tests run against the scratch root"
    ran=0
    while IFS='|' read -r tests restrictions; do
        [ -n "$tests" ] || fail "a stanza of debian/tests/control without Tests (this runner's form)"
        for t in $tests; do
            work=$(mktemp -d "$tmp/autopkgtest.XXXX")
            (cd "$a/kelx" && PATH=$root/usr/bin:$PATH AUTOPKGTEST_TMP=$work \
                AUTOPKGTEST_ARTIFACTS=$work "debian/tests/$t") >"$work.out" 2>"$work.err" ||
                fail "autopkgtest $t: $(cat "$work.out" "$work.err")"
            [[ " $restrictions " == *" allow-stderr "* || ! -s "$work.err" ]] ||
                fail "autopkgtest $t wrote on stderr: $(cat "$work.err")"
            echo "autopkgtest $t: $(tr '\n' ' ' <"$work.out")"
            ran=$((ran + 1))
        done
    done < <(awk -v RS= '{ t = r = ""
        if (match($0, /Tests:[^\n]*/)) t = substr($0, RSTART + 6, RLENGTH - 6)
        if (match($0, /Restrictions:[^\n]*/)) r = substr($0, RSTART + 13, RLENGTH - 13)
        gsub(/,/, " ", t); gsub(/,/, " ", r); print t "|" r }' "$a/kelx/debian/tests/control")
    ((ran > 0)) || fail "no autopkgtest ran"
    ;;
*)
    fail "autopkgtest (status $status): $(tail -n 40 "$tmp/autopkgtest.log")"
    ;;
esac

dpkg_root -r kelx-wayland kelx-x11 kelx >"$tmp/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$tmp/dpkg.log")"
check "left after dpkg -r" "$(dpkg-query --root="$root" -W -f '${db:Status-Abbrev}${Package} ' 2>&1)" ""
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort | tr '\n' ' ')
check "files left after dpkg -r" "$left" ". ./var ./var/lib "
echo "ok: $name"
