# Settings: the settings dialog (Designer form) with its scrolling page of system options, device
# check and version update.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/settingshost.h
    ${dir}/scrollarea.h ${dir}/scrollarea.cpp
    ${dir}/setttingdialog.h ${dir}/setttingdialog.cpp ${dir}/setttingdialog.ui
    ${dir}/../Resources/settings.qrc)
