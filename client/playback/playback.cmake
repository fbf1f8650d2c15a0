# Recorded-lesson playback: the full-screen player window with its bars (built in code), the
# click-to-seek slider, and the two-pane playback window with its toolbar (Designer forms).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/playbackhost.h
    ${dir}/imslider.h ${dir}/imslider.cpp
    ${dir}/recordvideotoolbar.h ${dir}/recordvideotoolbar.cpp
    ${dir}/recordvideotitlebar.h ${dir}/recordvideotitlebar.cpp
    ${dir}/recordvideowidget.h ${dir}/recordvideowidget.cpp
    ${dir}/twosplitscreenplaybacktoolbarwidget.h ${dir}/twosplitscreenplaybacktoolbarwidget.cpp
    ${dir}/twosplitscreenplaybacktoolbarwidget.ui
    ${dir}/twosplitscreenplaybackwidget.h ${dir}/twosplitscreenplaybackwidget.cpp
    ${dir}/twosplitscreenplaybackwidget.ui
    ${dir}/../Resources/playback.qrc)
