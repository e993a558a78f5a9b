#!/usr/bin/env bash
# prerequisites_test.sh: the README's prerequisites line names every Debian package the build
# takes headers from, and CI installs every package that line names.
#
#   prerequisites_test.sh BUILD_DIR SOURCE_DIR
#
# BUILD_DIR is a built tree whose every object ninja has recorded the headers of (the test
# preset's, with every test). Each header from outside the tree belongs to a package; that
# package must be on the README's line or come with one that is (a dependency, followed as
# dpkg records them). Exits 77 (skipped) when ninja or dpkg is missing or the tree was not
# built with ninja.
set -euo pipefail
build=$1
source_dir=$2
fail() {
    echo "FAIL (prerequisites): $*"
    exit 1
}
for tool in ninja dpkg dpkg-query; do
    command -v "$tool" >/dev/null || {
        echo "skipped: $tool is not installed"
        exit 77
    }
done
[ -f "$build/build.ninja" ] || {
    echo "skipped: $build was not built with ninja"
    exit 77
}

# The README's line, and the packages .ci/run installs.
readme=$(sed -n 's/^    apt-get install \(cmake .*\)$/\1/p' "$source_dir/README.md")
[ -n "$readme" ] || fail "no prerequisites line (apt-get install cmake ...) in README.md"
ci=$(sed -n '/^packages=(/,/)/p' "$source_dir/.ci/run" | sed 's/#.*//; s/packages=(//; s/)//')
for p in $readme; do
    grep -qw -- "$p" <<<"$ci" || fail "README lists $p, which .ci/run does not install"
done

# closure PACKAGE...: the packages and everything they depend on, as installed here.
closure() {
    local -A seen=()
    local queue=("$@") p deps
    while ((${#queue[@]})); do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        [ -z "${seen[$p]:-}" ] || continue
        seen[$p]=1
        deps=$(dpkg-query -W -f '${Depends},${Pre-Depends}' "$p" 2>/dev/null || true)
        # "a (>= 1), b | c, d:any" gives a b c d: every alternative counts.
        for d in $(tr ',|' '\n\n' <<<"$deps" | sed 's/(.*)//; s/:.*//; s/ //g'); do
            queue+=("$d")
        done
    done
    printf '%s\n' "${!seen[@]}"
}
provided=$(closure $readme)

# The headers every object included, outside the tree, and the packages they belong to.
headers=$(ninja -C "$build" -t deps | awk '$1 ~ /^\/usr\// { print $1 }' | sort -u)
[ -n "$headers" ] || fail "ninja recorded no system header in $build"
owners=$(xargs -r dpkg -S 2>/dev/null <<<"$headers" | sed 's/: .*//' | tr ',' '\n' |
    sed 's/^ *//; s/:.*//' | sort -u) || true
[ -n "$owners" ] || fail "no package owns the headers: $(head -n 5 <<<"$headers")"
missing=""
for p in $owners; do
    grep -qxF "$p" <<<"$provided" || missing+=" $p"
done
[ -z "$missing" ] || fail "the build takes headers from packages the README does not bring in:$missing"
echo "ok: $(wc -w <<<"$owners") packages of headers, all from the README's line: $readme"
