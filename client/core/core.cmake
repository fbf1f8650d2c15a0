# The application core: the Controller with its engine and player facades, the user events and the
# two receivers of the engine's callbacks, the application properties, the message box and toasts,
# and the window helpers. main.cpp belongs to the program target itself.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/appproperties.h ${dir}/appproperties.cpp
    ${dir}/controller.h ${dir}/controller.cpp ${dir}/controller_windows.cpp ${dir}/controller_engine.cpp
    ${dir}/controller_player.cpp ${dir}/controller_replies.cpp ${dir}/controller_events.cpp
    ${dir}/controller_live.cpp ${dir}/controller_questions.cpp ${dir}/controller_linkmic.cpp
    ${dir}/videocelltable.h ${dir}/videocelltable.cpp
    ${dir}/userevent.h ${dir}/userevent.cpp
    ${dir}/coalescedposter.h ${dir}/coalescedposter.cpp
    ${dir}/rtchandler.h ${dir}/rtchandler.cpp
    ${dir}/rtmhander.h ${dir}/rtmhander.cpp
    ${dir}/messageboxdiallog.h ${dir}/messageboxdiallog.cpp ${dir}/messageboxdiallog.ui
    ${dir}/toast.h ${dir}/toast.cpp ${dir}/toast.ui
    ${dir}/toastmanger.h ${dir}/toastmanger.cpp
    ${dir}/secondinstance.h ${dir}/secondinstance.cpp
    ${dir}/soundeffect.h ${dir}/soundeffect.cpp
    ${dir}/windowdrag.h ${dir}/windowdrag.cpp
    ${dir}/windowactions.h ${dir}/windowactions.cpp
    ${dir}/../Resources/core.qrc)
list(APPEND vantrel_client_runtime_assets image/loading.gif image/waitSelect.gif)
