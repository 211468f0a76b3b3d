# TV's window with the real ZARN beside zarn-sim, in a private network.
if(TARGET ZARN AND TARGET zarn-sim)
    add_executable(tst_tv_system tv/tst_tv_system.cpp ${PROJECT_SOURCE_DIR}/tests/walltool/tv_test_messages.h)
    target_include_directories(tst_tv_system PRIVATE ${PROJECT_SOURCE_DIR}/tests/walltool)
    target_link_libraries(tst_tv_system PRIVATE Qt6::Test tv_windows)
    target_compile_definitions(tst_tv_system PRIVATE ZARN_PATH="$<TARGET_FILE:ZARN>"
                                                     ZARN_SIM_PATH="$<TARGET_FILE:zarn-sim>")
    add_dependencies(tst_tv_system ZARN zarn-sim TV)
    # One address more than zarn-sim's 3 controllers: a free one to move to.
    add_test(NAME tst_tv_system COMMAND ${NETNS} --devices 4 -- $<TARGET_FILE:tst_tv_system>)
    set_tests_properties(tst_tv_system PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
                                                  LABELS "walltool;netns" SKIP_RETURN_CODE 77)
endif()

# The screenshot helper (tests/system/tv/screenshot).
if(TARGET ZARN AND TARGET zarn-sim)
    add_executable(tv-shot tv/tv_shot.cpp)
    target_include_directories(tv-shot PRIVATE ${PROJECT_SOURCE_DIR}/tests/walltool)
    target_link_libraries(tv-shot PRIVATE tv_windows Qt6::Test)
endif()

# TV's window closed while ten controllers flood it (tst_tv_close drives it).
if(TARGET zarn_sim)
    add_executable(tv-closing tv/tv_closing.cpp ${PROJECT_SOURCE_DIR}/tests/walltool/tv_test_messages.h)
    target_include_directories(tv-closing PRIVATE ${PROJECT_SOURCE_DIR}/tests/walltool)
    target_link_libraries(tv-closing PRIVATE tv_windows Qt6::Test)
    tessellan_test(tst_tv_close SOURCES tv/tst_tv_close.cpp LIBS zarn_sim LABELS walltool)
    target_compile_definitions(tst_tv_close PRIVATE TV_CLOSING_PATH="$<TARGET_FILE:tv-closing>")
    add_dependencies(tst_tv_close tv-closing)
endif()
