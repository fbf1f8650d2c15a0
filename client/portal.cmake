# The course portal: the main window with the service's course pages, the web-channel bridge
# through which those pages reach the program, the feedback web dialog and the page addresses.
set(portal_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(vantrel_portal STATIC
    ${portal_dir}/pageaddress.h ${portal_dir}/pageaddress.cpp
    ${portal_dir}/bridge.h ${portal_dir}/bridge.cpp
    ${portal_dir}/webdialog.h ${portal_dir}/webdialog.cpp ${portal_dir}/webdialog.ui
    ${portal_dir}/mainwidget.h ${portal_dir}/mainwidget.cpp ${portal_dir}/mainwidget.ui
    ${portal_dir}/Resources/portal-main.qrc)
set_target_properties(vantrel_portal PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_portal PUBLIC ${portal_dir})
# MainWidget and WebDialog derive from or hold their form classes, so users of their headers need
# the generated form headers.
target_include_directories(vantrel_portal PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/vantrel_portal_autogen/include)
# vantrel_app (the Controller) is declared by another client file; the name resolves when the build
# is generated.
target_link_libraries(vantrel_portal PUBLIC Qt5::Widgets Qt5::WebEngineWidgets Qt5::WebChannel
    vantrel_service vantrel_periphery vantrel_app vantrel_system)
