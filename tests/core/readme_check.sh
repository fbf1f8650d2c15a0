#!/usr/bin/env bash
# The README's commands work as written on a fresh machine: every command line it gives names a
# program of this tree, and none turns off the package installation that a fresh machine needs.
# Its list of what the Linux build does not do names the differences a pupil or a support engineer
# would otherwise take for faults.
set -euo pipefail
root="${1:?source folder}"
readme="$root/README.md"
status=0
fail() { echo "readme_check: $*"; status=1; }

# Command lines: indented by four blanks, outside the layout's fenced block.
commands="$(awk '/^```/{fence=!fence; next} !fence && /^    [^ ]/{sub(/^    /, ""); print}' "$readme")"
[ -n "$commands" ] || fail "no command lines found"
while IFS= read -r line; do
    [ -n "$line" ] || continue
    line="${line%%#*}"
    words=($line)
    program=""
    for word in "${words[@]}"; do
        case "$word" in
        *=*) [ -n "$program" ] || { [ "${word%%=*}" = VANTREL_SKIP_DEPS ] && fail "skips the packages: $line"; continue; } ;;
        esac
        [ -n "$program" ] || program="$word"
    done
    case "$program" in
    build/*) ;; # made by the build the commands before it run
    *) [ -x "$root/$program" ] || fail "no program $program: $line" ;;
    esac
done <<<"$commands"

notdone="$(awk '/^## What the Linux build does not do/{on=1; next} /^## /{on=0} on' "$readme")"
grep -qi "drop shadow" <<<"$notdone" || fail "the list does not tell of the windows' drop shadow"
grep -q "GBK" <<<"$notdone" || fail "the list does not tell of the engine log's encoding"
[ $status -eq 0 ] && echo "readme_check: README commands and list checked"
exit $status
