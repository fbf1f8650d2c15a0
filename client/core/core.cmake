# The application core: the Controller facade with its session objects (window set, engine host,
# replay and link-mic sessions), the user events and the two receivers of the engine's callbacks.
# main.cpp belongs to the program target itself.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(vantrel_client PRIVATE
    ${dir}/controller.h ${dir}/controller.cpp ${dir}/controller_hosts.h ${dir}/controller_hosts.cpp
    ${dir}/controller_windows.cpp ${dir}/controller_waysout.cpp
    ${dir}/controller_events.cpp ${dir}/controller_live.cpp ${dir}/controller_engine.cpp
    ${dir}/controller_replay.cpp ${dir}/controller_linkmic.cpp ${dir}/controller_questions.cpp
    ${dir}/controller_replies.cpp
    ${dir}/windowset.h ${dir}/windowset.cpp
    ${dir}/enginehost.h ${dir}/enginehost.cpp
    ${dir}/replaysession.h ${dir}/replaysession.cpp
    ${dir}/linkmicsession.h ${dir}/linkmicsession.cpp
    ${dir}/videocelltable.h ${dir}/videocelltable.cpp
    ${dir}/userevent.h ${dir}/userevent.cpp
    ${dir}/coalescedposter.h ${dir}/coalescedposter.cpp
    ${dir}/heaptrim.h ${dir}/heaptrim.cpp
    ${dir}/rtchandler.h ${dir}/rtchandler.cpp
    ${dir}/rtmhander.h ${dir}/rtmhander.cpp
    ${dir}/secondinstance.h ${dir}/secondinstance.cpp)
list(APPEND vantrel_client_runtime_assets image/loading.gif image/waitSelect.gif)
