# The application core: the Controller with its engine and player facades, the user events and the
# two receivers of the engine's callbacks; and the program Vantrel around it.
add_library(vantrel_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/controller.h ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/userevent.h ${CMAKE_CURRENT_LIST_DIR}/userevent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rtchandler.h ${CMAKE_CURRENT_LIST_DIR}/rtchandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rtmhander.h ${CMAKE_CURRENT_LIST_DIR}/rtmhander.cpp)
set_target_properties(vantrel_app PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# vantrel_service and vantrel_periphery are declared by client files included after this one; the
# names resolve when the build is generated.
target_link_libraries(vantrel_app PUBLIC Qt5::Widgets Qt5::Network Qt5::WebEngineWidgets
    Corvast Mirrow Torvane vantrel_system vantrel_service vantrel_periphery)

add_executable(Vantrel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(Vantrel PROPERTIES OUTPUT_NAME Vantrel RUNTIME_OUTPUT_DIRECTORY ${VANTREL_OUT_DIR})
target_link_libraries(Vantrel PRIVATE vantrel_app)
