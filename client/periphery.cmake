# Program periphery: the log file, crash handling, the single instance, usage analytics, remembered-
# credential scrambling, and the shared message box and toasts.
set(periphery_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(vantrel_periphery STATIC
    ${periphery_dir}/fileloghandler.h ${periphery_dir}/fileloghandler.cpp
    ${periphery_dir}/crashreportguard.h ${periphery_dir}/crashreportguard.cpp
    ${periphery_dir}/exceptionhandler.h ${periphery_dir}/exceptionhandler.cpp
    ${periphery_dir}/singleapplication.h ${periphery_dir}/singleapplication.cpp
    ${periphery_dir}/usageanalytics.h ${periphery_dir}/usageanalytics.cpp
    ${periphery_dir}/textscramble.h ${periphery_dir}/textscramble.cpp
    ${periphery_dir}/messageboxdiallog.h ${periphery_dir}/messageboxdiallog.cpp ${periphery_dir}/messageboxdiallog.ui
    ${periphery_dir}/toast.h ${periphery_dir}/toast.cpp ${periphery_dir}/toast.ui
    ${periphery_dir}/toastmanger.h ${periphery_dir}/toastmanger.cpp
    ${periphery_dir}/Resources/periphery.qrc)
set_target_properties(vantrel_periphery PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_include_directories(vantrel_periphery PUBLIC ${periphery_dir})
target_link_libraries(vantrel_periphery PUBLIC Qt5::Widgets Qt5::Network vantrel_system crashreport analytics Torvane)
