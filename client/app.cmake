# The application core: the Controller with its engine and player facades, the user events and the
# two receivers of the engine's callbacks, the login window with its popups; and the program Vantrel.
set(app_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(vantrel_app STATIC
    ${app_dir}/controller.h ${app_dir}/controller.cpp
    ${app_dir}/userevent.h ${app_dir}/userevent.cpp
    ${app_dir}/rtchandler.h ${app_dir}/rtchandler.cpp
    ${app_dir}/rtmhander.h ${app_dir}/rtmhander.cpp
    ${app_dir}/windowdrag.h
    ${app_dir}/lineedit.h ${app_dir}/lineedit.cpp
    ${app_dir}/loginwidget.h ${app_dir}/loginwidget.cpp ${app_dir}/loginwidget.ui
    ${app_dir}/loginsetttingwidget.h ${app_dir}/loginsetttingwidget.cpp ${app_dir}/loginsetttingwidget.ui
    ${app_dir}/loginprogressdialog.h ${app_dir}/loginprogressdialog.cpp ${app_dir}/loginprogressdialog.ui
    ${app_dir}/aboutdialog.h ${app_dir}/aboutdialog.cpp ${app_dir}/aboutdialog.ui
    ${app_dir}/Resources/portal-login.qrc)
set_target_properties(vantrel_app PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_app PUBLIC ${app_dir})
# vantrel_service, vantrel_periphery and vantrel_portal are declared by client files included after
# this one; the names resolve when the build is generated. The Controller keeps the main window of
# vantrel_portal, whose classes call the Controller in turn: a cycle of static libraries.
target_link_libraries(vantrel_app PUBLIC Qt5::Widgets Qt5::Network Qt5::WebEngineWidgets
    Corvast Mirrow Torvane vantrel_system vantrel_service vantrel_periphery vantrel_portal)

# The login road's busy animation lives beside the program, not among the resources.
add_custom_command(OUTPUT ${VANTREL_OUT_DIR}/image/loading.gif
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_OUT_DIR}/image
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${app_dir}/runtime/image/loading.gif ${VANTREL_OUT_DIR}/image/loading.gif
    DEPENDS ${app_dir}/runtime/image/loading.gif
    COMMENT "Copying image/loading.gif beside the program" VERBATIM)
add_custom_target(vantrel_app_assets ALL DEPENDS ${VANTREL_OUT_DIR}/image/loading.gif)
add_dependencies(vantrel_app vantrel_app_assets)

add_executable(Vantrel ${app_dir}/main.cpp)
set_target_properties(Vantrel PROPERTIES OUTPUT_NAME Vantrel RUNTIME_OUTPUT_DIRECTORY ${VANTREL_OUT_DIR})
target_link_libraries(Vantrel PRIVATE vantrel_app)
