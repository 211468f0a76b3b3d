# tessellan with a real search, beside zarn-sim in a private network.
if(TARGET tessellan AND TARGET zarn-sim)
    add_test(NAME tessellan_system
             COMMAND ${NETNS} --devices 4 -- ${CMAKE_CURRENT_SOURCE_DIR}/cli/tessellan_case.sh $<TARGET_FILE_DIR:tessellan>)
    set_tests_properties(tessellan_system PROPERTIES TIMEOUT 60 LABELS "walltool;netns" SKIP_RETURN_CODE 77)
endif()
