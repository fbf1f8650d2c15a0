# The pupil's link-mic controls: the offer dialog, the lower-hand and hang-up buttons with their
# translucent panel, and the classroom messages they send to the teacher.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/linkmicmessages.h ${dir}/linkmicmessages.cpp
    ${dir}/linkmicnotice.h ${dir}/linkmicnotice.cpp
    ${dir}/linkmicresources.h
    ${dir}/interactiveinviteddialog.h ${dir}/interactiveinviteddialog.cpp ${dir}/interactiveinviteddialog.ui
    ${dir}/canclehandsupwidget.h ${dir}/canclehandsupwidget.cpp ${dir}/canclehandsupwidget.ui
    ${dir}/hangupwidget.h ${dir}/hangupwidget.cpp ${dir}/hangupwidget.ui
    ${dir}/transparencywidget.h ${dir}/transparencywidget.cpp ${dir}/transparencywidget.ui
    ${dir}/../Resources/linkmic.qrc)
