# The title bar of the live lessons, also the top bar of the two-pane replay (Designer form).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/threesplitscreentitlewidget.h ${dir}/threesplitscreentitlewidget.cpp
    ${dir}/threesplitscreentitlewidget.ui
    ${dir}/../Resources/live.qrc)
