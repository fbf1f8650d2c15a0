# Steps of the end-to-end tests that run the program more than once: a second device (config,
# runtime, temporary and working folders and a display of its own, so the two programs share
# nothing but lessonsim and its broker), the two-pane live window and a few counts. Sourced after
# e2e.sh.

# lesson_on_display SCENARIO WHAT: lessonsim with the scenario's lesson (WHAT names it in the step),
# the pupil's folders and a display; the program is not started yet.
lesson_on_display() {
    step "lessonsim with $2" drive_start_lessonsim "$1"
    drive_config
    step "a display" drive_start_display
}

# pupil_enters_lesson: from the login window into the lesson as the pupil would: the password login,
# the course page's enter button once it shows, the device check and the room.
pupil_enters_lesson() {
    step "the login window opens" stage_login
    step "the pupil logs in with the password" stage_course
    step "the course page shows the enter button" wait_for 60 enter_button_shown
    step "the course page's enter button asks to enter the lesson" stage_enter
    step "the device check opens" stage_devicecheck
    step "the pupil enters the room and the teacher sees them" stage_live
}

# served_at_least PATTERN N: lessonsim's log holds at least N lines matching the pattern.
served_at_least() { [ "$(grep -c -- "$1" "$demo/lessonsim.log" 2>/dev/null)" -ge "$2" ]; }

# two_pane_shown: the program shows the live window of a two-pane lesson: the courseware and
# teacher pane 1440 pixels wide and the class page 480 pixels wide beside it, the full height.
two_pane_shown() {
    windows | awk '$4==1440 && $5==1080{a=1} $4==480 && $5==1080{b=1} END{exit !(a && b)}'
}
# enter_button_shown: the course page in the main window shows its enter button (blue where
# stage_enter clicks). A click there from then on reaches the program: the page queues its message
# until its channel to the program is up.
enter_button_shown() {
    local main
    main="$(big_window)" || return 1
    geometry "$main"
    import -window root -crop "1x1+$((X + ${DEMO_VIEW_X:-156} + 200))+$((Y + ${DEMO_VIEW_Y:-52} + 135))" +repage \
        "$demo/pixel.png" 2>/dev/null || return 1
    convert "$demo/pixel.png" -format "%[fx:b>0.8 && r<0.3 ? 1 : 0]" info: | grep -qx 1
}
# The shared message box of the program (the kick-out notice, for one), when shown.
notice_window() { window_of 767 330; }

# keep_shots PREFIX: the pupil steps' screenshots of this device, renamed PREFIX-<step>.png so the
# next device's steps do not overwrite them.
keep_shots() {
    local shot
    for shot in login course enter devicecheck live; do
        [ ! -e "$demo/$shot.png" ] || mv "$demo/$shot.png" "$demo/$1-$shot.png"
    done
}

# start_second_device FOLDER: the program on another device: drive_config in FOLDER, a display of
# its own and the program started with FOLDER as its working folder (the engine's log folder goes
# there), its output in FOLDER/vantrel.log. Keeps the first device in first and first_display, sets
# second and second_display, and drives the second from now on (on_first and on_second switch).
start_second_device() {
    local folder=$1
    first=$vantrel
    first_display=$DISPLAY
    mkdir -p "$folder"
    drive_config "$folder"
    drive_start_display || return 1
    second_display=$DISPLAY
    (cd "$folder" && exec "$build/out/Vantrel") >>"$folder/vantrel.log" 2>&1 &
    second=$!
    pids+=("$second")
    vantrel=$second
}
on_first() {
    export DISPLAY=$first_display
    vantrel=$first
}
on_second() {
    export DISPLAY=$second_display
    vantrel=$second
}
