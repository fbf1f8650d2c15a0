# Recorded-lesson playback: the full-screen player window with its bars (built in code), the
# click-to-seek slider, and the two-pane playback toolbar (Designer form).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/imslider.h ${dir}/imslider.cpp
    ${dir}/recordvideotoolbar.h ${dir}/recordvideotoolbar.cpp
    ${dir}/recordvideotitlebar.h ${dir}/recordvideotitlebar.cpp
    ${dir}/recordvideowidget.h ${dir}/recordvideowidget.cpp
    ${dir}/twosplitscreenplaybacktoolbarwidget.h ${dir}/twosplitscreenplaybacktoolbarwidget.cpp
    ${dir}/twosplitscreenplaybacktoolbarwidget.ui
    ${dir}/../Resources/playback.qrc)
