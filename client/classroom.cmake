# Classroom interactions: the question dialogs, the result overlays, the coin award, the red
# packets and the lesson assessment panel. Their sounds and the praise animation are files beside
# the program (image/, resources/musics/), copied into the output folder here.
set(classroom_dir ${CMAKE_CURRENT_LIST_DIR})
set(classroom_classes
    choicequestiondialog choicequestiondialogplus judgedialog
    correctdialog mistakedialog stopanswerdialog praisedialog
    goldawardwidget redpacketwidget redpacketrainwidget classroomassessmentwidget)
set(classroom_sources ${classroom_dir}/raindroplabel.h ${classroom_dir}/raindroplabel.cpp
    ${classroom_dir}/Resources/classroom.qrc)
foreach(class ${classroom_classes})
    list(APPEND classroom_sources ${classroom_dir}/${class}.h ${classroom_dir}/${class}.cpp
        ${classroom_dir}/${class}.ui)
endforeach()
add_library(vantrel_classroom STATIC ${classroom_sources})
set_target_properties(vantrel_classroom PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
# The forms are base classes of the windows, so their generated headers are part of the interface.
target_include_directories(vantrel_classroom PUBLIC ${classroom_dir}
    ${CMAKE_CURRENT_BINARY_DIR}/vantrel_classroom_autogen/include)
target_link_libraries(vantrel_classroom PUBLIC Qt5::Widgets Qt5::Multimedia vantrel_app vantrel_service)

set(classroom_assets
    image/praise.gif
    resources/musics/answerCorrect.mp3
    resources/musics/answerMistake.mp3
    resources/musics/stopAnswer.mp3
    resources/musics/praise.mp3
    resources/musics/gold.wav
    resources/musics/test.mp3)
set(classroom_asset_outputs)
foreach(asset ${classroom_assets})
    get_filename_component(asset_dir ${asset} DIRECTORY)
    add_custom_command(OUTPUT ${VANTREL_OUT_DIR}/${asset}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_OUT_DIR}/${asset_dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${classroom_dir}/runtime/${asset} ${VANTREL_OUT_DIR}/${asset}
        DEPENDS ${classroom_dir}/runtime/${asset}
        COMMENT "Copying ${asset} beside the program" VERBATIM)
    list(APPEND classroom_asset_outputs ${VANTREL_OUT_DIR}/${asset})
endforeach()
add_custom_target(vantrel_classroom_assets ALL DEPENDS ${classroom_asset_outputs})
add_dependencies(vantrel_classroom vantrel_classroom_assets)
