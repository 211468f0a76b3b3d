# ZARN as the wall tool runs it: the real program in a folder of its own
# beside zarn-sim on the real ports, each case in its own private network.
if(TARGET ZARN AND TARGET zarn-sim)
    # Holds the reply port for the busy-port case; beside ZARN, where the cases find it.
    add_executable(udp-hold zarn/udp_hold.cpp)
    set(zarn_cases count-0:0 count-1:1 count-2:2 count-10:10 count-255:255 duplicate:3 foreign:3 stale:2
                   busy-port:3 send-failure:1)
    foreach(entry ${zarn_cases})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 name)
        list(GET parts 1 devices)
        add_test(NAME zarn_system_${name}
                 COMMAND ${NETNS} --devices ${devices} --
                         ${CMAKE_CURRENT_SOURCE_DIR}/zarn/zarn_case.sh ${name} $<TARGET_FILE_DIR:ZARN>)
        set_tests_properties(zarn_system_${name} PROPERTIES TIMEOUT 120 LABELS "zarn;netns" SKIP_RETURN_CODE 77)
    endforeach()
    # Two networks, as on a laptop with Wi-Fi and a cable to the wall's
    # switch: first:second controllers (the default route is on the first).
    set(two_network_cases second-only:0:3 both-networks:3:2 one-adapter:2:2 no-address:2:1)
    foreach(entry ${two_network_cases})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 name)
        list(GET parts 1 devices)
        list(GET parts 2 second)
        add_test(NAME zarn_system_${name}
                 COMMAND ${NETNS} --devices ${devices} --second-network ${second} --
                         ${CMAKE_CURRENT_SOURCE_DIR}/zarn/zarn_case.sh ${name} $<TARGET_FILE_DIR:ZARN>)
        set_tests_properties(zarn_system_${name} PROPERTIES TIMEOUT 120 LABELS "zarn;netns" SKIP_RETURN_CODE 77)
    endforeach()
endif()
