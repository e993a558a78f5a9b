#!/usr/bin/env bash
# maintainer_test.sh: debian/update-maintainer names whoever builds in debian/control and in
# the latest entry of debian/changelog, found as Debian's changelog tools find them.
#
#   maintainer_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL (maintainer): $*"
    exit 1
}

# A changelog of two entries: only the latest one's trailer is the builder's.
mkdir -p "$tmp/debian"
cp "$source_dir/debian/control" "$tmp/debian/control"
cat >"$tmp/debian/changelog" <<'EOS'
kelx (0.2.0) unstable; urgency=medium

  * A later version.

 -- the Kelvane Viewer authors <>  Tue, 02 Feb 2027 10:00:00 +0000

kelx (0.1.0) unstable; urgency=medium

  * The first version.

 -- Someone Earlier <earlier@example.org>  Mon, 04 Jan 2027 09:40:00 +0000
EOS
cp "$tmp/debian/control" "$tmp/control.before"
cp "$tmp/debian/changelog" "$tmp/changelog.before"

# run ENV...: update-maintainer in the scratch tree with only ENV set (and PATH, HOME).
run() {
    cp "$tmp/control.before" "$tmp/debian/control"
    cp "$tmp/changelog.before" "$tmp/debian/changelog"
    (cd "$tmp" && env -i PATH="$PATH" HOME="$HOME" "$@" sh "$source_dir/debian/update-maintainer") ||
        fail "update-maintainer failed with $*"
}
# named WANT: both files name WANT, the rest of them as it was.
named() {
    local got
    got=$(sed -n 's/^Maintainer: //p' "$tmp/debian/control")
    [ "$got" = "$1" ] || fail "Maintainer: got '$got', want '$1'"
    got=$(grep -m 1 '^ -- ' "$tmp/debian/changelog")
    [ "$got" = " -- $1  Tue, 02 Feb 2027 10:00:00 +0000" ] || fail "trailer: got '$got', want '$1'"
    diff <(grep -v '^Maintainer: ' "$tmp/control.before") <(grep -v '^Maintainer: ' "$tmp/debian/control") ||
        fail "other lines of debian/control changed"
    diff <(sed 1,5d "$tmp/changelog.before") <(sed 1,5d "$tmp/debian/changelog") ||
        fail "the earlier entries changed"
}

run DEBFULLNAME="Ann Packager" DEBEMAIL=ann@example.org
named "Ann Packager <ann@example.org>"
run DEBEMAIL="Bea Packager <bea@example.org>"
named "Bea Packager <bea@example.org>"
run DEBFULLNAME="Cid Packager" DEBEMAIL="Someone Else <cid@example.org>"
named "Cid Packager <cid@example.org>"
run NAME="Dee Packager" EMAIL=dee@example.org
named "Dee Packager <dee@example.org>"
run DEBFULLNAME="Eve Packager" DEBEMAIL=eve@example.org NAME=Other EMAIL=other@example.org
named "Eve Packager <eve@example.org>"

# Nothing set: the account's own name and login, at this machine.
run
login=$(id -un)
got=$(sed -n 's/^Maintainer: //p' "$tmp/debian/control")
[[ "$got" == *" <$login@"?*">" || "$got" == "$login <$login@"?*">" ]] ||
    fail "with nothing set: '$got', not the login $login at this machine"
grep -q "^ -- $got  Tue, 02 Feb 2027" "$tmp/debian/changelog" || fail "trailer with nothing set"

# A second run with the same person writes nothing.
run DEBFULLNAME="Ann Packager" DEBEMAIL=ann@example.org
touch -d @1000000000 "$tmp/debian/control" "$tmp/debian/changelog"
(cd "$tmp" && DEBFULLNAME="Ann Packager" DEBEMAIL=ann@example.org sh "$source_dir/debian/update-maintainer")
[ "$(stat -c %Y "$tmp/debian/control" "$tmp/debian/changelog" | sort -u)" = 1000000000 ] ||
    fail "a second run rewrote the files"
echo "ok: maintainer"
