# The device check before a lesson.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/devicedetectionwidget.h ${dir}/devicedetectionwidget.cpp ${dir}/devicedetectionwidget.ui
    ${dir}/../Resources/live.qrc)
