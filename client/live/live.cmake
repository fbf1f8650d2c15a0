# The device check and the live lesson: the three-pane and two-pane windows with their bars,
# panels and link-mic cells.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/livegeometry.h ${dir}/livegeometry.cpp)
