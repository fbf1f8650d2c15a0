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

# Pieces that land separately are linked once their targets exist; the service and periphery
# targets are declared by files included after this one, hence the check at the end of the folder.
function(vantrel_app_link_optional)
    foreach(dep Corvast Mirrow Torvane vantrel_service vantrel_periphery)
        if(TARGET ${dep})
            string(TOUPPER ${dep} flag)
            string(REPLACE "VANTREL_" "" flag ${flag})
            target_link_libraries(vantrel_app PUBLIC ${dep})
            target_compile_definitions(vantrel_app PUBLIC VANTREL_HAVE_${flag})
        endif()
    endforeach()
    if(NOT TARGET Corvast)
        target_include_directories(vantrel_app PUBLIC ${PROJECT_SOURCE_DIR}/libcorvast)
    endif()
endfunction()
cmake_language(DEFER CALL vantrel_app_link_optional)
