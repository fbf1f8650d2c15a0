#!/usr/bin/env bash
# A hostile classmate with a valid login of its own, in a process apart from the pupil's: it forges
# "MICROPHONE_APP_AGREE" for the pupil's own id, the teacher's and a third's (name "周老师", avatars
# at addresses it chose on the service's own host), publishes itself as a broadcaster without the
# teacher and flaps that role, publishes retained junk on message topics and ever new online markers,
# tries the teacher's on-air mark and the pupil's session marker, and floods the lesson at 2,000
# messages of 1 KB a second. The teacher's question still reaches the pupil and is answered, no cell
# appears that the teacher did not put on air, no address the forger chose is fetched, and the
# pupil's resident memory stays below twice its size when the flood began.
set -euo pipefail
. "$VANTREL_SOURCE_DIR/tests/e2e/e2e.sh"
. "$root/tests/e2e/faults.sh"

step "lessonsim starts with a hostile classmate" \
    drive_start_lessonsim "$scenarios/classmate-flood.json" --classmate-flood 2000 --classmate-hostile
program_in_lesson

# The unified ids the classmate forged; the teacher puts nobody on air in this lesson.
forged_ids=(lesson3101_52001_0 lesson3101_90001_0 lesson3101_52003_0)
# forged_cell_shown: a link-mic cell shows: each cell in use carries its name tag, a top-level
# window "UsernameWidget" (nobody is on air in this lesson), or a window named after a forged id.
forged_cell_shown() {
    local id
    named_window_shown UsernameWidget && return 0
    for id in "${forged_ids[@]}"; do
        named_window_shown "$id" && return 0
    done
    return 1
}
forger_fetched() { served "/forged/"; }
# nothing_forged_until PATTERN: until lessonsim logs PATTERN (at most two minutes) no cell the
# teacher did not put on air shows and no forged address is asked for.
nothing_forged_until() {
    local limit=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$limit" ]; do
        if forged_cell_shown || forger_fetched; then
            echo "e2e: a cell or a fetch the classmate forged" >&2
            shoot forged
            return 1
        fi
        served "$1" && return 0
        sleep 0.2
    done
    return 1
}

classmate_floods

step "the teacher's question is shown and answered" answer_question 1
check "the teacher ends the question" wait_for 60 served_at_least "teacher: send" 2
# 60000 messages are 30 s at the full rate; the check runs until then.
check "no forged cell and no forged fetch while the attack goes on" \
    nothing_forged_until "classmate: 60000 messages sent"
check "no cell for a forged id" not forged_cell_shown
check "no address the forger chose was fetched" not forger_fetched
shoot attacked
check "the program is still running" vantrel_alive
check "the program was never thrown out (no notice)" not named_window_shown MessageBox
# A check, not a step: what follows is measured either way.
check "the pupil leaves through the title bar" leave_through_title_bar

memory_stays_bounded

kill "$vantrel" 2>/dev/null || true
drive_stop_lessonsim
check "the broker refused the classmate's forbidden publishes" served "classmate: broker attacks over, [1-9]"
check "the one answer is the teacher's question's" record '^answer lesson=3101 .*"problemId":"p-3101-1"'
e2e_finish
