# The login road and the course portal: the login window with its popups, the main window with the
# service's course pages, the web-channel bridge through which those pages reach the program, the
# lesson-entry steps it shares with LiveManger, the feedback web dialog and the page addresses.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/portalhost.h
    ${dir}/lineedit.h ${dir}/lineedit.cpp
    ${dir}/loginwidget.h ${dir}/loginwidget.cpp ${dir}/loginwidget.ui
    ${dir}/loginsetttingwidget.h ${dir}/loginsetttingwidget.cpp ${dir}/loginsetttingwidget.ui
    ${dir}/loginprogressdialog.h ${dir}/loginprogressdialog.cpp ${dir}/loginprogressdialog.ui
    ${dir}/aboutdialog.h ${dir}/aboutdialog.cpp ${dir}/aboutdialog.ui
    ${dir}/pageaddress.h ${dir}/pageaddress.cpp
    ${dir}/lessonentry.h ${dir}/lessonentry.cpp
    ${dir}/bridge.h ${dir}/bridge.cpp
    ${dir}/livemanger.h ${dir}/livemanger.cpp
    ${dir}/webdialog.h ${dir}/webdialog.cpp ${dir}/webdialog.ui
    ${dir}/mainwidget.h ${dir}/mainwidget.cpp ${dir}/mainwidget.ui
    ${dir}/feedbackwidget.h ${dir}/feedbackwidget.cpp ${dir}/feedbackwidget.ui
    ${dir}/itemwidget.h ${dir}/itemwidget.cpp ${dir}/itemwidget.ui
    ${dir}/../Resources/portal-login.qrc
    ${dir}/../Resources/portal-main.qrc)
