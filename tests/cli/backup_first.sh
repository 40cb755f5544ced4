#!/usr/bin/env bash
# The headless commands that change the tables (convert, update, check --repair)
# write the start-up backup first; without a backup folder they stop before
# anything is changed. init and a plain check write none.
# usage: backup_first.sh MPCTAMBORO_CLI
set -euo pipefail
built=${1:?usage: backup_first.sh MPCTAMBORO_CLI}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog=$work/MPC
mkdir -p "$prog/data" "$prog/backup" "$work/cwd" "$work/root" "$work/target"
cp "$built" "$prog/mpctamboro-cli"
cli=$prog/mpctamboro-cli
cd "$work/cwd"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
archives() { find "$prog/backup" -type f | sort; }

"$cli" init >/dev/null
[[ -z $(archives) ]] || fail "init wrote a backup"
"$cli" check "$prog/data" >/dev/null
[[ -z $(archives) ]] || fail "a plain check wrote a backup"

commands=("check --repair $prog/data" "convert --root $work/root --target $work/target"
          "update --root $work/root --target $work/target")
for command in "${commands[@]}"; do
    rm -f "$prog"/backup/*
    # shellcheck disable=SC2086
    "$cli" $command >"$work/out" 2>"$work/err" || fail "$command (exit $?): $(cat "$work/err")"
    archive=$(archives)
    if [[ $(wc -l <<<"$archive") -ne 1 || ! -s $archive ]]; then
        fail "$command wrote no backup"
        continue
    fi
    unzip -t "$archive" >/dev/null || fail "$command: unzip -t rejects $archive"
    unzip -l "$archive" >"$work/list"
    grep -q "MPC/data/Sample2.dbf$" "$work/list" || fail "$command: no Sample2.dbf in $archive"
done

# Without the backup folder each of them stops before it opens a table.
rm -r "$prog/backup"
before=$(cd "$prog/data" && md5sum ./*)
for command in "${commands[@]}"; do
    rc=0
    # shellcheck disable=SC2086
    "$cli" $command >"$work/out" 2>"$work/err" || rc=$?
    [[ $rc -eq 1 ]] || fail "$command without a backup folder: exit $rc, expected 1"
    grep -qF "$prog//backup/" "$work/err" || fail "$command: the error does not name the archive: $(cat "$work/err")"
    [[ ! -s $work/out ]] || fail "$command wrote to standard output: $(cat "$work/out")"
done
[[ $before == "$(cd "$prog/data" && md5sum ./*)" ]] || fail "a table changed although the backup failed"
[[ ! -e $prog/backup ]] || fail "the backup folder was created"

if ((failures > 0)); then
    exit 1
fi
echo "ok"
