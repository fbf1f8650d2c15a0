# The device check and the live lesson: the device check window, the layouts' arithmetic, the
# link-mic cells with their name tags and the pool that hands them out, the tool bar, the
# monitoring panel, the speaking windows, and the pupil's link-mic controls (the offer dialog, the
# lower-hand and hang-up buttons with their translucent panel) with the messages they send.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/livehost.h
    ${dir}/devicedetectionwidget.h ${dir}/devicedetectionwidget.cpp ${dir}/devicedetectionwidget.ui
    ${dir}/devicehost.h
    ${dir}/devicelist.h ${dir}/devicelist.cpp
    ${dir}/livegeometry.h ${dir}/livegeometry.cpp
    ${dir}/livewindow.h ${dir}/livewindow.cpp
    ${dir}/threesplitscreentitlewidget.h ${dir}/threesplitscreentitlewidget.cpp ${dir}/threesplitscreentitlewidget.ui
    ${dir}/threesplitscreenwidget.h ${dir}/threesplitscreenwidget.cpp ${dir}/threesplitscreenwidget.ui
    ${dir}/twosplitscreenwidget.h ${dir}/twosplitscreenwidget.cpp ${dir}/twosplitscreenwidget.ui
    ${dir}/usernamewidget.h ${dir}/usernamewidget.cpp ${dir}/usernamewidget.ui
    ${dir}/videolinkwheatwidget.h ${dir}/videolinkwheatwidget.cpp ${dir}/videolinkwheatwidget.ui
    ${dir}/linkcellpool.h ${dir}/linkcellpool.cpp
    ${dir}/threesplitscreentoolbarwidget.h ${dir}/threesplitscreentoolbarwidget.cpp
    ${dir}/threesplitscreentoolbarwidget.ui
    ${dir}/systemmonitoringwidget.h ${dir}/systemmonitoringwidget.cpp ${dir}/systemmonitoringwidget.ui
    ${dir}/speakingwidget.h ${dir}/speakingwidget.cpp ${dir}/speakingwidget.ui
    ${dir}/waitspeakingwidget.h ${dir}/waitspeakingwidget.cpp ${dir}/waitspeakingwidget.ui
    ${dir}/linkmicmessages.h ${dir}/linkmicmessages.cpp
    ${dir}/linkmicnotice.h ${dir}/linkmicnotice.cpp
    ${dir}/linkmicresources.h
    ${dir}/interactiveinviteddialog.h ${dir}/interactiveinviteddialog.cpp ${dir}/interactiveinviteddialog.ui
    ${dir}/canclehandsupwidget.h ${dir}/canclehandsupwidget.cpp ${dir}/canclehandsupwidget.ui
    ${dir}/hangupwidget.h ${dir}/hangupwidget.cpp ${dir}/hangupwidget.ui
    ${dir}/transparencywidget.h ${dir}/transparencywidget.cpp ${dir}/transparencywidget.ui
    ${dir}/../Resources/linkmic.qrc
    ${dir}/../Resources/live.qrc
    ${dir}/../Resources/livewidgets.qrc)
