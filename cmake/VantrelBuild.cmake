# Shared build settings and helpers for every Vantrel target.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# The output folder has the layout of an installation: programs and libraries side by side,
# found through RPATH $ORIGIN.
set(VANTREL_OUT_DIR ${CMAKE_BINARY_DIR}/out)
set(VANTREL_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests-bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VANTREL_OUT_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${VANTREL_OUT_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_DEPRECATED_WARNINGS QT_MESSAGELOGCONTEXT)

if(VANTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
# A sanitizer's or the fuzzer's report needs function names and lines in its stack, which line
# tables give; full debug information would only make the compiles and links of these builds slower.
if(VANTREL_SANITIZE OR VANTREL_FUZZ)
    add_compile_options(-g1)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitize-ignore.txt)
    endif()
endif()

# Every test program links the whole client library. lld does that several times faster than the
# default linker, which took a good part of the build; scripts/install-deps installs it.
option(VANTREL_LLD "Link with lld where it is installed" ON)
if(VANTREL_LLD)
    find_program(VANTREL_LLD_PROGRAM ld.lld)
    if(VANTREL_LLD_PROGRAM)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Adds every listed folder that exists, so parts of the tree can be built before the rest is there.
function(vantrel_add_subdirectories)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt (tests/, bench/).
function(vantrel_add_all_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# vantrel_add_test(NAME n SOURCES ... [LIBS ...] [LABELS unit|gui|web|media|e2e] [TIMEOUT s] [ENV K=V ...])
# One QtTest executable. unit and gui tests run on the offscreen platform; web, media and e2e
# tests use the display that scripts/test provides (Xvfb), which tests run side by side share.
# A test that reads pixels off the screen or looks at stacking and focus starts a display of its
# own (owndisplay.h), with no other test's windows in front of its own.
# Tests run on displays of their own, which have no session bus. Without an address, libvlc's
# screensaver inhibitor asks dbus-launch to start one; under load that takes long enough to stall
# the player's pipeline (a stop waits for it), so every test is given a bus that fails at once.
set(VANTREL_TEST_BUS "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vantrel-test-bus")

# A failing test's stack needs only line tables, and a test's own code needs no more than light
# optimisation (-O1 compiles a test a fifth faster than -O2); the libraries it tests keep their full
# debug information and optimisation. The precompiled header of the tests is made with the same.
set(VANTREL_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1> $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

# Included ahead of every test's sources.
set(VANTREL_TEST_FORCED_HEADERS ${PROJECT_SOURCE_DIR}/tests/common/generouswait.h
    ${PROJECT_SOURCE_DIR}/tests/common/buildtreefolder.h)

# The tests of the client parse the same Qt, QtTest and client headers, about half of each of their
# compiles: they share one precompiled header, made once by vantrel_test_pch with the same flags.
# The forced headers open it, since a precompiled header is only used ahead of any other code.
# A compiler cache would not store compiles that use one, so builds through ccache go without.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(vantrel_pch_default OFF)
else()
    set(vantrel_pch_default ON)
endif()
option(VANTREL_PCH "Precompile the Qt headers of the client library and its tests" ${vantrel_pch_default})

# vantrel_precompile_qt(target): the target's sources share one precompiled header of the Qt
# headers most of them include. Worth it where many sources include them, as in the client library.
function(vantrel_precompile_qt target)
    if(NOT VANTREL_PCH OR NOT TARGET ${target})
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <QApplication> <QDebug> <QDialog> <QJsonDocument> <QJsonObject> <QLabel> <QMouseEvent>
        <QPainter> <QPixmap> <QPointer> <QPushButton> <QScreen> <QString> <QTimer> <QUrl> <QVariant>
        <QWidget> <QWebEngineView> <functional> <memory> <vector>)
endfunction()

function(vantrel_test_pch)
    if(TARGET vantrel_test_pch)
        return()
    endif()
    add_executable(vantrel_test_pch ${PROJECT_SOURCE_DIR}/tests/common/testpch.cpp)
    set_target_properties(vantrel_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    target_link_libraries(vantrel_test_pch PRIVATE Qt5::Test vantrel_client)
    target_compile_definitions(vantrel_test_pch PRIVATE
        VANTREL_OUT_DIR="${VANTREL_OUT_DIR}"
        VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_include_directories(vantrel_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_options(vantrel_test_pch PRIVATE ${VANTREL_TEST_COMPILE_OPTIONS})
    target_precompile_headers(vantrel_test_pch PRIVATE ${VANTREL_TEST_FORCED_HEADERS}
        <QtTest> <QApplication> <QDialog> <QJsonDocument> <QJsonObject> <QLabel> <QPushButton>
        <QScreen> <QTemporaryDir> <QWidget> <functional> <memory>)
endfunction()

function(vantrel_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(NOT VANTREL_TESTS)
        return()
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # The limit only stops a test that hangs; the sanitizer build runs everything two to three times
    # slower, and on a busy machine slower still.
    if(VANTREL_SANITIZE)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_BIN_DIR} AUTOMOC ON AUTOUIC ON AUTORCC ON)
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        VANTREL_OUT_DIR="${VANTREL_OUT_DIR}"
        VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_options(${T_NAME} PRIVATE ${VANTREL_TEST_COMPILE_OPTIONS})
    if(VANTREL_PCH AND vantrel_client IN_LIST T_LIBS)
        vantrel_test_pch()
        target_precompile_headers(${T_NAME} REUSE_FROM vantrel_test_pch)
        # Loading the header costs more than it saves in a light source (moc's collection, most
        # often empty, and the helpers beside a test). moc's collection needs none of the forced
        # headers either (the test's own source brings them into the program); the helpers include
        # them plainly.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        set(light)
        foreach(source ${T_SOURCES})
            if(source MATCHES "\\.cpp$" AND NOT source MATCHES "(^|/)tst_[^/]*\\.cpp$")
                list(APPEND light ${source})
            endif()
        endforeach()
        # One word each: a source's options take no SHELL: groups.
        set(forced)
        foreach(header ${VANTREL_TEST_FORCED_HEADERS})
            list(APPEND forced "-include${header}")
        endforeach()
        if(light)
            set_source_files_properties(${light} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS "${forced}")
        endif()
    else()
        foreach(header ${VANTREL_TEST_FORCED_HEADERS})
            target_compile_options(${T_NAME} PRIVATE "SHELL:-include ${header}")
        endforeach()
    endif()
    # Each test runs in its folder of the build tree; buildtreefolder.h keeps a test started by
    # hand elsewhere from writing its files (glog's log/ among them) beside the sources.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # QtTest stops a test function's row after five minutes, but its watchdog (Qt 5) can miss the
    # step from one row to the next on a busy machine and then counts several rows as one: a long
    # table of rows, none of them stuck, ended as "timed out". The limit above is the one that
    # holds; QtTest's own comes a little before it, only for the stack it prints of a hung test.
    math(EXPR function_ms "${T_TIMEOUT} * 900")
    set(env "VANTREL_OUT_DIR=${VANTREL_OUT_DIR}" "${VANTREL_TEST_BUS}" "QTEST_FUNCTION_TIMEOUT=${function_ms}"
        ${T_ENV})
    list(FIND T_LABELS unit is_unit)
    list(FIND T_LABELS gui is_gui)
    if(is_unit GREATER -1 OR is_gui GREATER -1)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# vantrel_add_fuzzer(NAME n SOURCES ... [LIBS ...] [RUNS n])
# Built only in the fuzz build (clang, -DVANTREL_FUZZ=ON); scripts/test runs each for RUNS inputs.
if(VANTREL_FUZZ)
    # Everything is instrumented for coverage; only the fuzz executables link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()
function(vantrel_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;RUNS" "SOURCES;LIBS" ${ARGN})
    if(NOT VANTREL_FUZZ)
        return()
    endif()
    if(NOT F_RUNS)
        set(F_RUNS 20000)
    endif()
    add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_dependencies(fuzzers ${F_NAME})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${F_NAME} ${F_RUNS}\n")
endfunction()
