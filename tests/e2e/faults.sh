# Steps shared by the fault tests (a lesson that goes wrong): sourced after e2e.sh.

scenarios="$root/tests/e2e/scenarios"

# into_lesson: from the login window into the live lesson, each stage a step the rest depends on.
into_lesson() {
    step "the login window opens" stage_login
    step "the course page opens" stage_course
    step "the lesson is entered" stage_enter
    step "the device check opens" stage_devicecheck
    step "the pupil is in the lesson" stage_live
}

# program_in_lesson: once lessonsim runs, the pupil's folders, a display, the program and the pupil in
# the lesson.
program_in_lesson() {
    drive_config
    step "the display starts" drive_start_display
    drive_start_vantrel
    into_lesson
}

# served_count PATTERN: how many of lessonsim's log lines match.
served_count() { grep -cE "$1" "$demo/lessonsim.log" || true; }
served_at_least() { [ "$(served_count "$1")" -ge "$2" ]; }
answers_served() { served_count "\\[answer\\]"; }

# The question dialogs are top-level windows named after their class.
question_shown() {
    named_window_shown ChoiceQuestionDialog || named_window_shown ChoiceQuestionDialogPlus ||
        named_window_shown JudgeDialog
}
not_question_shown() { ! question_shown; }
toast_shown() { named_window_shown Toast; }
# The overlays that follow an answer (the coin award, right, wrong) have gone.
overlays_gone() {
    ! named_window_shown GoldAwardWidget && ! named_window_shown CorrectDialog && ! named_window_shown MistakeDialog
}

# answer_question N: the next question opens; the pupil chooses B and submits, and the service is
# asked for its Nth answer.
answer_question() {
    local n=$1 q
    wait_for 90 question_shown || { show_windows; return 1; }
    wait_for 10 question_window >/dev/null || { show_windows; return 1; }
    q="$(question_window)"
    click_in "$q" 174 111
    sleep 0.5
    shoot "question-$n"
    click_in "$q" 430 111
    wait_for 30 served_at_least "\\[answer\\]" "$n"
}

# vantrel_alive: the program still runs (a crash ends it: its handler writes a dump and exits).
vantrel_alive() { kill -0 "$vantrel" 2>/dev/null; }

# rss_kb PID: the resident memory of the process in kB (empty when it is gone).
rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$1/status" 2>/dev/null; }

# leave_through_title_bar: once the overlays of an answer have gone (the coin award covers the
# screen), the pupil leaves the lesson through the title bar and the service hears of it.
leave_through_title_bar() {
    wait_for 30 overlays_gone && leave_lesson && wait_for 30 served "\\[leaveLive\\]"
}
rating_gone() { ! named_window_shown ClassroomAssessmentWidget; }

# classmate_floods: the classmate of the flood scenario has begun; the program's memory is sampled
# from then on every half second (start_kb holds its size then) until memory_stays_bounded.
classmate_floods() {
    step "the classmate floods the channel" wait_for 60 served "classmate: pupil 52001 is in lesson3101: flooding"
    start_kb="$(rss_kb "$vantrel")"
    rss_log="$demo/rss.txt"
    (while kill -0 "$vantrel" 2>/dev/null; do rss_kb "$vantrel" >>"$rss_log"; sleep 0.5; done) &
    sampler=$!
    pids+=($sampler)
}
# memory_stays_bounded: ends the sampling; the peak stays below twice the size when the flood began.
memory_stays_bounded() {
    kill "$sampler" 2>/dev/null || true
    peak_kb="$(sort -n "$rss_log" | tail -1)"
    samples="$(wc -l <"$rss_log")"
    echo "e2e: the program's memory: ${start_kb} kB when the flood began, at most ${peak_kb} kB in $samples samples"
    check "memory stays below twice its size when the flood began" [ "$peak_kb" -lt $((start_kb * 2)) ]
}
