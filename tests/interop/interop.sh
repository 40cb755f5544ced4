#!/usr/bin/env bash
# Interop checks of our dBase engine against the reference engine's tools, on copies.
# usage: interop.sh modify|init|fixtures REFBIN DRIVER DUMPCOMPARE CLI SHARED
#   modify    our engine appends, edits and deletes rows in the fixture catalogue; the
#             reference engine checks and extends every table; both read the same rows
#   init      a catalogue our program creates from scratch holds the same tables and seed
#             rows as one the reference engine created, and passes its checks
#   fixtures  our export of every fixture table shows exactly the rows of its dump,
#             and reading leaves the files untouched
set -euo pipefail

(($# == 6)) || { echo "usage: $0 modify|init|fixtures REFBIN DRIVER DUMPCOMPARE CLI SHARED" >&2; exit 2; }
mode=$1 refbin=$2 driver=$3 dumpcompare=$4 cli=$5 shared=$6

for tool in "$refbin/dbfcheck" "$refbin/dbfdump" "$driver" "$dumpcompare" "$cli"; do
    [[ -x "$tool" ]] || { echo "FAIL: $tool is not built; the interop check cannot run" >&2; exit 1; }
done
for dir in "$shared/fixtures/reference-catalogue" "$shared/fixtures/reference-stages/1-created"; do
    [[ -d "$dir" ]] || { echo "FAIL: $dir is missing; the interop check cannot run" >&2; exit 1; }
done

tables=(Sample2.dbf Song2.dbf Disk.dbf InstrumentType.dbf disktype.dbf sampletype.dbf)
declare -A index=([Sample2.dbf]=IDXSAMPLEID [Song2.dbf]=IDXSONGID [Disk.dbf]=IDXDISKID
                  [InstrumentType.dbf]=INSTRUMENTTYPEID [disktype.dbf]=DISKTYPEID
                  [sampletype.dbf]=SAMPLETYPEID)

work=$(mktemp -d "${TMPDIR:-/tmp}/interop.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# copy SRC DEST: the .dbf and .mdx files of a catalogue folder, writable
copy() {
    mkdir -p "$2"
    cp "$1"/*.dbf "$1"/*.mdx "$2"/
    chmod u+w "$2"/*
}

# check DIR TABLE [EXPECTED-OUTPUT-LINE...]: the reference engine opens TABLE with its
# declared index, checks every tag and posts 3 rows; its report must hold the given lines
check() {
    local dir=$1 table=$2 log="$work/check.log" line rc=0
    shift 2
    "$refbin/dbfcheck" "$dir" "$table" --declare "${index[$table]}" --append 3 >"$log" 2>&1 || rc=$?
    if ((rc != 0)); then
        fail "dbfcheck $table in $dir (exit $rc):"
        sed 's/^/    /' "$log"
        return
    fi
    for line in "$@"; do
        grep -qF -- "$line" "$log" || { fail "dbfcheck $table: no '$line' in its report:"; sed 's/^/    /' "$log"; }
    done
}

# same_rows DIR TABLE: our export of TABLE equals the reference engine's dump
same_rows() {
    local dir=$1 table=$2
    "$refbin/dbfdump" -u "$dir/$table" >"$work/dump.tsv" || { fail "dbfdump $dir/$table"; return; }
    "$cli" export "$dir/$table" >"$work/ours.csv" || { fail "mpctamboro-cli export $dir/$table (exit $?)"; return; }
    "$dumpcompare" export "$work/ours.csv" "$work/dump.tsv" || fail "$dir/$table: our rows differ from the reference engine's"
}

case "$mode" in
modify)
    copy "$shared/fixtures/reference-catalogue" "$work/cat"
    "$driver" modify "$work/cat" "$work/expect.tsv" || { fail "interop_driver modify (exit $?)"; exit 1; }
    for t in "${tables[@]}"; do
        # what we wrote, as the reference engine reads it, before it writes anything itself
        "$refbin/dbfdump" -u "$work/cat/$t" >"$work/written.tsv" || { fail "dbfdump $t"; continue; }
        "$dumpcompare" expect "$work/expect.tsv" "$t" "$work/written.tsv" || fail "$t: our writes read back wrong"
        check "$work/cat" "$t" "existing tag used" "$t: OK"
        same_rows "$work/cat" "$t"
    done
    ;;
init)
    mkdir -p "$work/new"
    "$cli" init "$work/new" >"$work/init.log" 2>&1 || { fail "mpctamboro-cli init (exit $?):"; cat "$work/init.log"; exit 1; }
    copy "$shared/fixtures/reference-stages/1-created" "$work/ref"
    for t in "${tables[@]}"; do
        [[ -f "$work/new/$t" && -f "$work/new/${t%.dbf}.mdx" ]] || { fail "init made no $t with its .mdx"; continue; }
        # same fields, same seed rows with the same Ids as the reference engine's new catalogue
        "$refbin/dbfdump" -u "$work/new/$t" >"$work/ours.tsv" && "$refbin/dbfdump" -u "$work/ref/$t" >"$work/ref.tsv" \
            || { fail "dbfdump $t"; continue; }
        diff -u "$work/ref.tsv" "$work/ours.tsv" || fail "$t: a new table of ours differs from the reference engine's"
    done
    for t in InstrumentType.dbf:17 disktype.dbf:6 sampletype.dbf:9; do
        "$refbin/dbfdump" "$work/new/${t%:*}" >"$work/seed.dump"
        n=$(grep -vc '^_recno' "$work/seed.dump" || true)
        last=$(tail -n1 "$work/seed.dump" | cut -f3)
        [[ $n == "${t#*:}" && $last == $((${t#*:} - 1)) ]] || fail "${t%:*}: $n seed rows ending at Id $last"
    done

    # As created (tags under the creation names only): the reference engine adds the
    # declared tag, and its first post takes the Id after the seed rows.
    copy "$work/new" "$work/created"
    declare -A firstId=([Sample2.dbf]=0 [Song2.dbf]=0 [Disk.dbf]=0
                        [InstrumentType.dbf]=17 [disktype.dbf]=6 [sampletype.dbf]=9)
    for t in "${tables[@]}"; do
        id=${firstId[$t]}
        check "$work/created" "$t" "appended record $((id + 1)) with ID $id" "$t: OK"
        same_rows "$work/created" "$t"
    done
    # After one start of our program: the declared tags it added are found by the reference engine.
    copy "$work/new" "$work/opened"
    "$driver" open "$work/opened" || fail "interop_driver open (exit $?)"
    for t in "${tables[@]}"; do
        id=${firstId[$t]}
        check "$work/opened" "$t" "existing tag used" "appended record $((id + 1)) with ID $id" "$t: OK"
    done
    ;;
fixtures)
    for dir in reference-catalogue reference-stages/1-created reference-stages/2-opened; do
        copy "$shared/fixtures/$dir" "$work/$dir"
        for t in "${tables[@]}"; do
            tsv="$shared/fixtures/$dir/${t%.dbf}.tsv"
            if [[ -f "$tsv" ]]; then
                # the stored dump, made when the fixture was written
                "$cli" export "$work/$dir/$t" >"$work/ours.csv" || { fail "mpctamboro-cli export $dir/$t (exit $?)"; continue; }
                "$dumpcompare" export "$work/ours.csv" "$tsv" || fail "$dir/$t: our rows differ from $tsv"
            else
                same_rows "$work/$dir" "$t"
            fi
        done
        # reading a table must not change a byte of it
        for f in "$shared/fixtures/$dir"/*.dbf "$shared/fixtures/$dir"/*.mdx; do
            cmp -s "$f" "$work/$dir/${f##*/}" || fail "$dir/${f##*/} changed by reading it"
        done
    done
    ;;
*)
    echo "unknown mode '$mode'" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
    echo "interop $mode: $failures failure(s)"
    exit 1
fi
echo "interop $mode: all checks passed"
