# Shared steps of the end-to-end tests: a fresh run folder, the pupil's driver, and checks on what
# the outside world sees. Sourced by each test script after `set -euo pipefail`.

root="${VANTREL_SOURCE_DIR:?}"
build="${VANTREL_BUILD_DIR:?}"
demo="${VANTREL_E2E_DIR:?}"
rm -rf "$demo"
# shellcheck source=../../scripts/lib/drive.sh
. "$root/scripts/lib/drive.sh"
drive_init
# The program writes its analytics staging file and the engine's log folder into its working folder.
cd "$demo"

failures=0
# check DESCRIPTION COMMAND...: runs the command; a failure is reported and counted, not fatal.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "e2e: ok   $what"
    else
        echo "e2e: FAIL $what" >&2
        failures=$((failures + 1))
    fi
}
# step DESCRIPTION COMMAND...: a step the rest depends on; a failure ends the test.
step() {
    local what=$1
    shift
    local began
    began=$(date +%s%N)
    echo "e2e: step $what"
    if ! "$@"; then
        echo "e2e: FAIL $what (the test stops here)" >&2
        shoot "failed-$(echo "$what" | tr -c 'a-zA-Z0-9\n' '-')" || true
        e2e_report
        exit 1
    fi
    # How long the pupil waited for it, for finding the slow steps of a road.
    echo "e2e: took $(( ($(date +%s%N) - began) / 1000000 )) ms: $what"
}
# not COMMAND...: the command fails (for check and step).
not() { ! "$@"; }
# record PATTERN: lessonsim's records (written when it ends) hold a line matching the pattern.
record() { grep -qE "$1" "$records"; }
# teacher_did PATTERN: lessonsim's scripted teacher logged that step.
teacher_did() { grep -qE "lessonsim: teacher: $1" "$demo/lessonsim.log"; }
# not_blank PNG: the screenshot is not a single colour.
not_blank() {
    local deviation
    deviation="$(convert "$demo/$1.png" -colorspace Gray -format "%[fx:standard_deviation]" info:)"
    awk -v d="$deviation" 'BEGIN{exit !(d > 0.01)}'
}
# e2e_report: what a failing test leaves to read, then the verdict.
e2e_report() {
    if [ "$failures" -ne 0 ]; then
        echo "e2e: $failures check(s) failed; logs in $demo" >&2
        tail -n 30 "$demo/lessonsim.log" "$demo/vantrel.log" 2>/dev/null | sed 's/^/e2e:   /' >&2 || true
    fi
}
e2e_finish() {
    e2e_report
    [ "$failures" -eq 0 ]
}

# e2e_close_program: the pupil closes the program from the main window's close button (its top right
# corner); it must end with exit code 0.
e2e_close_program() {
    local status=0
    program_ended() { ! ps -o stat= -p "$vantrel" | grep -qv Z; }
    close_program() {
        click_in "$(main_window)" 1368 24
        wait_for 60 program_ended
    }
    step "the program ends from the main window's close button" close_program
    wait "$vantrel" || status=$?
    check "the program exits with 0 (it gave $status)" test "$status" -eq 0
}
