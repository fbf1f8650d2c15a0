# The application core: the Controller with its engine and player facades, the user events and the
# two receivers of the engine's callbacks; and the program Vantrel around it.
add_library(vantrel_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/controller.h ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/userevent.h ${CMAKE_CURRENT_LIST_DIR}/userevent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rtchandler.h ${CMAKE_CURRENT_LIST_DIR}/rtchandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rtmhander.h ${CMAKE_CURRENT_LIST_DIR}/rtmhander.cpp)
set_target_properties(vantrel_app PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantrel_app PUBLIC Qt5::Widgets Qt5::Network Qt5::WebEngineWidgets vantrel_system)

if(TARGET Corvast)
    add_executable(Vantrel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
    set_target_properties(Vantrel PROPERTIES OUTPUT_NAME Vantrel RUNTIME_OUTPUT_DIRECTORY ${VANTREL_OUT_DIR})
    target_link_libraries(Vantrel PRIVATE vantrel_app)
endif()

# The engine library lands separately: its headers are used until its target exists. The service
# and periphery targets are declared by files included after this one; names resolve at generation.
target_link_libraries(vantrel_app PUBLIC Mirrow Torvane vantrel_service vantrel_periphery)
if(TARGET Corvast)
    target_link_libraries(vantrel_app PUBLIC Corvast)
else()
    target_include_directories(vantrel_app PUBLIC ${PROJECT_SOURCE_DIR}/libcorvast)
endif()
