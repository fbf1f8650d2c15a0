# The service client: signed calls of the student HTTP API, reply parsers, the start-up
# configuration table and circular avatars.
add_library(vantrel_service STATIC
    ${CMAKE_CURRENT_LIST_DIR}/sha1.h ${CMAKE_CURRENT_LIST_DIR}/sha1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hmacsha1.h ${CMAKE_CURRENT_LIST_DIR}/hmacsha1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/appproperties.h ${CMAKE_CURRENT_LIST_DIR}/appproperties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/httputil.h ${CMAKE_CURRENT_LIST_DIR}/httputil.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsonutil.h ${CMAKE_CURRENT_LIST_DIR}/jsonutil.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headportraitutil.h ${CMAKE_CURRENT_LIST_DIR}/headportraitutil.cpp)
set_target_properties(vantrel_service PROPERTIES AUTOMOC ON)
target_include_directories(vantrel_service PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantrel_service PUBLIC Qt5::Core Qt5::Gui Qt5::Network Torvane)
