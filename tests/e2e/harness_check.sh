#!/usr/bin/env bash
# The roads' own lookups hold against what the programs do meanwhile, under the roads'
# `set -euo pipefail`:
# - program_log finds the program's log file by the name rule, and only that file, among the files
#   a process holds open; it finds it every time while the process opens and closes other files
#   all along, as a program in a lesson does;
# - updater_logged finds a line at the start and at the end of a long log followed by another.
# No display and no built program: stand-in processes hold the files.
set -euo pipefail
root="${1:?source folder}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-harness.XXXXXX")"
build="$work/build"
demo="$work/demo"
log="$work/out/log"
mkdir -p "$demo" "$log"
# shellcheck source=../../scripts/lib/drive.sh
. "$root/scripts/lib/drive.sh"
# shellcheck source=updater.sh
. "$root/tests/e2e/updater.sh"

helpers=()
finish() {
    local pid
    for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

status=0
fail() {
    echo "harness_check: FAIL $*"
    status=1
}

# hold FILE...: a process that keeps the files open (for writing, as the program holds its log);
# sets holder. Returns once they are open, which the process says through a pipe of its own.
hold() {
    local ready="$work/ready" file fd
    mkfifo "$ready"
    (
        for file in "$@"; do exec {fd}>>"$file"; done
        echo ready >"$ready"
        exec sleep 600
    ) &
    holder=$!
    helpers+=("$holder")
    read -r _ <"$ready"
    rm -f "$ready"
}
# look_up: found is program_log's answer for the process $vantrel, looking afresh (empty when it
# finds none). No command substitution of its own, so that the many looks stay quick.
look_up() {
    : >"$demo/program-log.path"
    found=""
    if program_log >"$work/found" 2>/dev/null; then IFS= read -r found <"$work/found"; fi
}

# ---- the name rule: the file the process holds beside two others -> the one found ("-": none)
: >"$work/out/settings.json"
while read -r what held expected; do
    files=("$work/out/settings.json" "$work/out/cache.db")
    [ "$held" = "-" ] || files+=("$log/$held")
    hold "${files[@]}"
    vantrel=$holder
    if [ "$expected" = "-" ]; then expected=""; else expected="$log/$expected"; fi
    look_up
    [ "$found" = "$expected" ] || fail "${what//-/ }: found '$found', not '$expected'"
    kill "$holder"
done <<'CASES'
the-run's-file                  vantrel_1700000000.log       vantrel_1700000000.log
a-second-run-in-that-second     vantrel_1700000000_2.log     vantrel_1700000000_2.log
the-updater's-file              update_1700000000.log        -
another-program's-file          vantrelix_1700000000.log     -
a-file-kept-aside               vantrel_1700000000.log.old   -
no-file-yet                     -                            -
CASES

# A log file deleted under the program is not its log any more (it begins the file again).
hold "$log/vantrel_1700000001.log"
vantrel=$holder
rm "$log/vantrel_1700000001.log"
look_up
[ -z "$found" ] || fail "a deleted log file was taken for the program's: $found"
# A look that found nothing is not remembered: the next one, once the file is open, finds it.
hold "$log/vantrel_1700000002.log"
vantrel=$holder
found="$(program_log)" || found=""
[ "$found" = "$log/vantrel_1700000002.log" ] || fail "a look after one that found nothing found '$found'"
# Once found, the file is known after the program has ended.
kill "$holder"
wait "$holder" 2>/dev/null || true
found="$(program_log)" || found=""
[ "$found" = "$log/vantrel_1700000002.log" ] || fail "the ended program's log file is not known: '$found'"

# ---- the log file among 150 open files while other descriptors come and go all the time
# The other files have long names: readlink writes its answer in several pieces, some after the
# log's line.
mkdir -p "$work/out/cache"
long="$(printf 'cache%.0s' $(seq 1 40))"
for i in $(seq 1 80); do : >"$work/out/cache/$long-$i"; done
mkfifo "$work/churn.ready"
(
    for i in $(seq 1 70); do exec {fd}</dev/null; done
    exec {fd}>>"$log/vantrel_1700000003.log"
    for i in $(seq 1 80); do exec {fd}<"$work/out/cache/$long-$i"; done
    echo ready >"$work/churn.ready"
    # Until the test ends, however it ends.
    while kill -0 "$$" 2>/dev/null; do
        opened=()
        for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            exec {fd}</dev/null
            opened+=("$fd")
        done
        for fd in "${opened[@]}"; do exec {fd}<&-; done
    done
) &
vantrel=$!
helpers+=("$vantrel")
read -r _ <"$work/churn.ready"
lookups=100
missed=0
for _ in $(seq 1 "$lookups"); do
    look_up
    [ "$found" = "$log/vantrel_1700000003.log" ] || missed=$((missed + 1))
done
[ "$missed" -eq 0 ] ||
    fail "$missed of $lookups looks missed the log file of a process whose other files come and go"

# ---- updater_logged: a long log (a download's progress) and a short one after it -> found or not
install="$work/install"
mkdir -p "$install/log"
{
    echo "2024-01-01T10:00:00    argumentList: (\"$install/update\")"
    for i in $(seq 1 20000); do echo "2024-01-01T10:00:01    下载进度: $i"; done
} >"$install/log/update_1700000000.log"
echo "2024-01-01T10:00:09    the second run" >"$install/log/update_1700000009.log"
while IFS='|' read -r line expected; do
    got=no
    if updater_logged "$line"; then got=yes; fi
    [ "$got" = "$expected" ] || fail "updater_logged '$line': $got, not $expected"
done <<'CASES'
argumentList: (|yes
下载进度: 20000|yes
the second run|yes
no such line|no
CASES

[ "$status" -ne 0 ] || echo "harness_check: the lookups held ($lookups looks while the files came and went)"
exit "$status"
