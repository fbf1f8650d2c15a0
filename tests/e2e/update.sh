#!/usr/bin/env bash
# Start-up with an update on offer, through the real updater, each case in a scratch installation:
# - forced: Vantrel hands over to `update`, which the pupil lets download the packet from lessonsim
#   and unpack it with `Rar`; "立即体验" starts the updated client, which is not offered it again;
# - optional, declined: "暂不升级" starts Vantrel again with "abandonUpdate", which opens its login
#   window without offering the update again.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=updater.sh
. "$root/tests/e2e/updater.sh"

scenario="$root/tests/e2e/scenarios/update.json"
step "a display" drive_start_display

# The updater's command line as Vantrel builds it (one argument a line; the release notes without
# their blanks, the line break inside them as the log writes it).
expected_arguments() {
    printf '%s\n' "$install/update" 2 "$service/download/vantrelixUpgradePacket.zip" \
        vantrelixUpgradePacket.rar "$1" 3.0.0 3.1.0 Vantrel "OrvessaTavrin学生端" '1.修复了登录问题\n2.新增课堂互动'
}
# The first run's, taken by a sed that reads to the end: head, leaving after one line, could cut off
# the writers before it (pipefail would fail the pipe).
given_arguments() {
    updater_log | sed -n 's/^[^ ]*    argumentList: (\(.*\))$/\1/p' | sed -n 1p |
        sed 's/^"//; s/"$//; s/", "/\n/g'
}
arguments_are() { diff <(expected_arguments "$1") <(given_arguments) >&2; }

echo "e2e: --- a forced update"
install="$demo/install-forced"
install_copy "$install"
echo "Vantrel 3.0.0" >"$install/README-update.txt"
step "lessonsim offers 3.1.0 as a forced update" drive_start_lessonsim "$scenario" --offer forced
drive_config
start_installed "$install"
first_client=$vantrel
step "the updater's window opens" wait_for 90 updater_started
step "Vantrel ends once it has started the updater" wait_for 30 gone "$first_client"
check "... with exit code 0" exited_with "$first_client" 0
check "the updater got its nine arguments" arguments_are update
check "it opened the forced-update page" updater_logged '"显示的页面:" 4'
sleep 1
shoot forced-offer
check "the forced-update page is drawn" not_blank forced-offer

updater_bottom_button # 立即升级
step "the packet is downloaded from lessonsim" wait_for 60 served "\\[packet\\] -> 200"
step "the updater unpacks it with Rar" wait_for 60 updater_logged '"解压结束:" 0 QProcess::NormalExit'
check "the packet was stored in the installation" test -s "$install/vantrelixUpgradePacket.zip"
check "Rar unpacked the packet over the installation, replacing a file" \
    grep -qx "Vantrel 3.1.0" "$install/README-update.txt"
check "... and making its folders" grep -qx "新增课堂互动" "$install/resources/notes/whatsnew.txt"
check "the installation names the new version" grep -qx "3.1.0" "$install/VERSION"
check "the programs of the installation are intact" cmp -s "$build/out/Vantrel" "$install/Vantrel"
check "the updater tried to tell the client it had the packet (the client has ended)" \
    updater_logged 'QLocalSocket::connectToServer'
sleep 2
shoot forced-done
check "the finished page is drawn" not_blank forced-done

updater_bottom_button # 立即体验
step "the updated client starts again and opens its login window" wait_for 90 client_restarted
step "the updater has ended" wait_for 30 gone "$updater_pid"
check "the client started without arguments" grep -qxF "argumentList: (\"$install/Vantrel\")" "$demo/vantrel.log"
check "it asked for the version again" test "$(served_count '\[getVersion\]')" -eq 2
check "the updated client is not sent to the updater again" test "$(updater_runs)" -eq 1
sleep 1
shoot forced-login
check "the login window is drawn" not_blank forced-login
# The next case's client shares this one's single-instance lock: started while this one is still
# ending, it would find it serving and hand over to it.
kill "$vantrel" 2>/dev/null || true
step "the updated client ends" wait_for 60 gone "$vantrel"
drive_stop_lessonsim

echo "e2e: --- an optional update, declined"
install="$demo/install-optional"
install_copy "$install"
step "lessonsim offers 3.1.0 as an optional update" drive_start_lessonsim "$scenario" --offer optional
drive_config
start_installed "$install"
first_client=$vantrel
step "the updater's window opens" wait_for 90 updater_started
step "Vantrel ends once it has started the updater" wait_for 30 gone "$first_client"
check "... with exit code 0" exited_with "$first_client" 0
check "the updater got its nine arguments" arguments_are reminder
check "it opened the optional offer" updater_logged '"显示的页面:" 1'
sleep 1
shoot optional-offer
check "the offer is drawn" not_blank optional-offer

updater_decline_button # 暂不升级
step "the updater ends" wait_for 30 gone "$updater_pid"
step "Vantrel starts again and opens its login window" wait_for 90 client_restarted
check "it was started with abandonUpdate" \
    grep -qxF "argumentList: (\"$install/Vantrel\", \"abandonUpdate\")" "$demo/vantrel.log"
check "it asked for the version again" test "$(served_count '\[getVersion\]')" -eq 2
check "nothing was downloaded" test "$(served_count '\[packet\]')" -eq 0
check "the update was not offered again" test "$(updater_runs)" -eq 1
check "the installation stays at its version" test ! -e "$install/VERSION"
sleep 1
shoot optional-login
check "the login window is drawn" not_blank optional-login

e2e_finish
