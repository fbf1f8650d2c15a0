# The pupil's link-mic controls and the messages they send to the teacher.
vantrel_add_test(NAME tst_linkmicmessages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkmicmessages.cpp
    LIBS vantrel_client LABELS unit)
# Over the real engine library and the stand-in SDKs: a teacher on the loopback hub records what the
# pupil sends. Saves screenshots/linkmic-*.png into the build folder.
vantrel_add_test(NAME tst_linkmiccontrols SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkmiccontrols.cpp
    LIBS vantrel_client rtcsdk rtmsdk Torvane LABELS gui)
