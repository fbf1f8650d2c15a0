# The device check and the live lesson: the device check window, the layouts' arithmetic, the
# link-mic cells with their name tags and the pool that hands them out, the tool bar, the
# monitoring panel and the speaking windows.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/devicedetectionwidget.h ${dir}/devicedetectionwidget.cpp ${dir}/devicedetectionwidget.ui
    ${dir}/livegeometry.h ${dir}/livegeometry.cpp
    ${dir}/usernamewidget.h ${dir}/usernamewidget.cpp ${dir}/usernamewidget.ui
    ${dir}/videolinkwheatwidget.h ${dir}/videolinkwheatwidget.cpp ${dir}/videolinkwheatwidget.ui
    ${dir}/linkcellpool.h ${dir}/linkcellpool.cpp
    ${dir}/threesplitscreentoolbarwidget.h ${dir}/threesplitscreentoolbarwidget.cpp
    ${dir}/threesplitscreentoolbarwidget.ui
    ${dir}/systemmonitoringwidget.h ${dir}/systemmonitoringwidget.cpp ${dir}/systemmonitoringwidget.ui
    ${dir}/speakingwidget.h ${dir}/speakingwidget.cpp ${dir}/speakingwidget.ui
    ${dir}/waitspeakingwidget.h ${dir}/waitspeakingwidget.cpp ${dir}/waitspeakingwidget.ui
    ${dir}/../Resources/live.qrc
    ${dir}/../Resources/livewidgets.qrc)
