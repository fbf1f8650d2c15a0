#!/usr/bin/env bash
# A forced update whose download breaks off: lessonsim announces the whole packet, sends part of it
# and closes the connection. The updater shows its failure page, leaves the installation exactly as
# it was (no packet, no unpacked file) and, once the pupil has read the notice, ends without
# starting anything.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=updater.sh
. "$root/tests/e2e/updater.sh"

scenario="$root/tests/e2e/scenarios/update.json"
step "a display" drive_start_display

install="$demo/install"
install_copy "$install"
tree_digest "$install" >"$demo/installation-before.txt"
step "lessonsim offers 3.1.0 as a forced update and breaks off its download after 4000 bytes" \
    drive_start_lessonsim "$scenario" --offer forced --cut-packet 4000
drive_config
start_installed "$install"
first_client=$vantrel
step "the updater's window opens" wait_for 90 updater_started
step "Vantrel ends once it has started the updater" wait_for 30 gone "$first_client"
sleep 1
shoot offer

updater_bottom_button # 立即升级
step "lessonsim starts sending the packet" wait_for 60 served "\\[packet\\]"
step "the updater reports the failed download" wait_for 60 updater_logged '"下载安装包失败"'
sleep 2
shoot failed
check "the failure page is drawn" not_blank failed
# The failure page's header is red where the offer's is blue (a point of it, relative to the window).
red_header() {
    geometry "$updater"
    convert "$demo/$1.png" -crop "1x1+$((X + 60))+$((Y + 60))" +repage \
        -format "%[fx:r>0.8 && b<0.5 ? 1 : 0]" info: | grep -qx 1
}
check "the offer's header was not red" not red_header offer
check "the failure page is shown (its header red)" red_header failed
check "nothing was unpacked" test "$(updater_log | grep -c '开始解压')" -eq 0
check "the installation is untouched (every file byte-identical, none added)" \
    diff "$demo/installation-before.txt" <(tree_digest "$install")
check "the updater is still there for the pupil to read the notice" kill -0 "$updater_pid"

updater_bottom_button # 我知道了
step "the updater ends" wait_for 30 gone "$updater_pid"
sleep 2
check "no client was started" test -z "$(xdotool search --onlyvisible --classname '^Vantrel$' 2>/dev/null)"
check "the download was asked for once" test "$(served_count '\[packet\]')" -eq 1

e2e_finish
