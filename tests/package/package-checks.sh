# Shared by check-arch and check-rpm: sourced with $work, a private directory,
# and $here, this directory, set.
export LC_ALL=C

fail() {
  echo "${0##*/}: $1" >&2
  [ -z "${2:-}" ] || cat "$2" >&2
  exit 1
}

# Prints the names in COLUMN (2 Arch, 3 Fedora) of packaging/dependencies.tsv's
# rows in GROUP, sorted.
table_names() {
  awk -v column="$1" -v group="$2" '!/^#/ && NF >= 4 {
    for (i = 4; i <= NF; i++) if ($i == group) print $column
  }' "$here/../../packaging/dependencies.tsv" | sort
}

# Compares the sorted lines of file ACTUAL with those of EXPECTED; WHAT names them.
expect_same() {
  sort "$2" | diff -u "$1" - >"$work/diff" || fail "unexpected $3:" "$work/diff"
}

# The files of the Debian package, with the same modes and owners.
expect_packaged_files() {
  sort "$here/packaged-files" >"$work/files.expected"
  expect_same "$work/files.expected" "$1" "files"
}

# Runs the unpacked binary ROOT/usr/bin/reelkeep --status, in a /tmp and process
# table of its own.
expect_status_line() {
  mkdir "$work/home"
  line=$(REELKEEP_KEEP_VISIBLE="$work" "$here/../support/private-namespace" \
    env HOME="$work/home" "$1/usr/bin/reelkeep" --status) ||
    fail "reelkeep --status from the package failed"
  printf '%s\n' "$line" |
    grep -Eqx '\{"text":"[^"]*", "tooltip":"[^"]*", "class":"(not-)?recording", "alt":"(not-)?recording"\}' ||
    fail "reelkeep --status from the package printed '$line'"
}
