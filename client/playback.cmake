# Recorded-lesson playback: the full-screen player's bars and the click-to-seek slider, built in code.
add_library(vantrel_playback STATIC
    ${CMAKE_CURRENT_LIST_DIR}/imslider.h ${CMAKE_CURRENT_LIST_DIR}/imslider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordvideotoolbar.h ${CMAKE_CURRENT_LIST_DIR}/recordvideotoolbar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recordvideotitlebar.h ${CMAKE_CURRENT_LIST_DIR}/recordvideotitlebar.cpp)
set_target_properties(vantrel_playback PROPERTIES AUTOMOC ON)
target_include_directories(vantrel_playback PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantrel_playback PUBLIC Qt5::Widgets Mirrow PRIVATE Torvane)
