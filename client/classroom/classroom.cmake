# Classroom interactions: the question dialogs with their shared answer record and the runner that
# hosts them in a live window, the result overlays, the coin award, the red packets and the lesson
# assessment panel. Their sounds and the praise animation are files beside the program.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/choicequestiondialog.h ${dir}/choicequestiondialog.cpp ${dir}/choicequestiondialog.ui
    ${dir}/choicequestiondialogplus.h ${dir}/choicequestiondialogplus.cpp ${dir}/choicequestiondialogplus.ui
    ${dir}/judgedialog.h ${dir}/judgedialog.cpp ${dir}/judgedialog.ui
    ${dir}/correctdialog.h ${dir}/correctdialog.cpp ${dir}/correctdialog.ui
    ${dir}/mistakedialog.h ${dir}/mistakedialog.cpp ${dir}/mistakedialog.ui
    ${dir}/stopanswerdialog.h ${dir}/stopanswerdialog.cpp ${dir}/stopanswerdialog.ui
    ${dir}/praisedialog.h ${dir}/praisedialog.cpp ${dir}/praisedialog.ui
    ${dir}/goldawardwidget.h ${dir}/goldawardwidget.cpp ${dir}/goldawardwidget.ui
    ${dir}/redpacketwidget.h ${dir}/redpacketwidget.cpp ${dir}/redpacketwidget.ui
    ${dir}/redpacketrainwidget.h ${dir}/redpacketrainwidget.cpp ${dir}/redpacketrainwidget.ui
    ${dir}/questionanswer.h ${dir}/questionanswer.cpp
    ${dir}/answersubmission.h ${dir}/answersubmission.cpp
    ${dir}/questionrunner.h ${dir}/questionrunner.cpp
    ${dir}/raindroplabel.h ${dir}/raindroplabel.cpp
    ${dir}/classroomassessmentwidget.h ${dir}/classroomassessmentwidget.cpp ${dir}/classroomassessmentwidget.ui
    ${dir}/../Resources/classroom.qrc)
list(APPEND vantrel_client_runtime_assets
    image/praise.gif
    resources/musics/answerCorrect.mp3
    resources/musics/answerMistake.mp3
    resources/musics/stopAnswer.mp3
    resources/musics/praise.mp3
    resources/musics/gold.wav
    resources/musics/test.mp3)
