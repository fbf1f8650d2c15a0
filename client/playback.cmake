# Recorded-lesson playback: the full-screen player window with its bars (built in code), the
# click-to-seek slider, and the two-pane playback toolbar (Designer form). Their images are
# compiled in (Resources/playback.qrc).
add_library(vantrel_playback STATIC
    ${CMAKE_CURRENT_LIST_DIR}/imslider.h ${CMAKE_CURRENT_LIST_DIR}/imslider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordvideotoolbar.h ${CMAKE_CURRENT_LIST_DIR}/recordvideotoolbar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordvideotitlebar.h ${CMAKE_CURRENT_LIST_DIR}/recordvideotitlebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordvideowidget.h ${CMAKE_CURRENT_LIST_DIR}/recordvideowidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twosplitscreenplaybacktoolbarwidget.h
    ${CMAKE_CURRENT_LIST_DIR}/twosplitscreenplaybacktoolbarwidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twosplitscreenplaybacktoolbarwidget.ui
    ${CMAKE_CURRENT_LIST_DIR}/Resources/playback.qrc)
set_target_properties(vantrel_playback PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_playback PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# vantrel_app (the Controller) and vantrel_periphery (the message box) are declared by other
# client files; the names resolve when the build is generated.
target_link_libraries(vantrel_playback PUBLIC Qt5::Widgets Qt5::WebEngineWidgets Mirrow vantrel_app
    vantrel_periphery PRIVATE Torvane)
# The toolbar derives from its form class, so users of its header need the generated form header.
target_include_directories(vantrel_playback PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/vantrel_playback_autogen/include)
# The Controller opens the full-screen player window; like vantrel_portal's, these classes call the
# Controller in turn.
target_link_libraries(vantrel_app PUBLIC vantrel_playback)
