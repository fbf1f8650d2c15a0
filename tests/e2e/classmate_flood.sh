#!/usr/bin/env bash
# A classmate floods the lesson's channel at 200 messages a second all through the lesson: malformed
# JSON, wrong types, huge fields, unknown types and the teacher's commands forged (a question of its
# own, the end of the teacher's question, hands-up calls, hang-ups), with forged teacher commands to
# the pupil now and then. The program does not crash, its memory stays bounded (sampled from /proc
# during the flood), the teacher's question is shown and answered, and the forgeries change nothing.
set -euo pipefail
. "$VANTREL_SOURCE_DIR/tests/e2e/e2e.sh"
. "$root/tests/e2e/faults.sh"

step "lessonsim starts with a flooding classmate" \
    drive_start_lessonsim "$scenarios/classmate-flood.json" --classmate-flood 200
program_in_lesson

# nothing_forged_until PATTERN: until lessonsim logs PATTERN (at most two minutes) no question, notice
# or link-mic invitation shows.
nothing_forged_until() {
    local limit=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$limit" ]; do
        served "$1" && return 0
        if question_shown || toast_shown || named_window_shown InteractiveInvitedDialog; then
            echo "e2e: something the classmate forged is shown" >&2
            shoot forged
            return 1
        fi
        sleep 0.2
    done
    return 1
}

classmate_floods

# A forged question end would close the teacher's question before the pupil answers it.
step "the teacher's question is shown and answered" answer_question 1
check "the teacher ends the question" wait_for 60 served_at_least "teacher: send" 2
# The flood goes on for a while after the question (8000 messages are 40 s at the full rate): a
# forged question, hands-up call or hang-up would show now.
check "nothing forged shows while the flood goes on" nothing_forged_until "classmate: 8000 messages sent"
shoot flooded
check "the program is still running" vantrel_alive
step "the pupil leaves through the title bar" leave_through_title_bar

memory_stays_bounded
# The program still runs: a file the engine drops while du counts makes du complain and fail, with
# its total still given; under set -e that would end the test here.
logs_kb="$(du -sk "$demo/log" 2>/dev/null)" || true
logs_kb="${logs_kb%%[[:space:]]*}"
echo "e2e: the program's engine log folder holds ${logs_kb:-0} kB"

kill "$vantrel" 2>/dev/null || true
drive_stop_lessonsim
check "the one answer is the teacher's question's" record '^answer lesson=3101 .*"problemId":"p-3101-1"'
e2e_finish
