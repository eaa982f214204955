# The headless run starts the built program against the test service, as `./build.sh run`
# does, and reads the program's CPU time from the system.
if(NOT TARGET DuskmereTestService)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/Service ${CMAKE_BINARY_DIR}/tests/Service)
endif()
add_dependencies(${n} Duskmere DuskmereTestService DuskmereInstallRecord)
target_compile_definitions(${n} PRIVATE DM_PROGRAM="$<TARGET_FILE:Duskmere>"
  DM_SERVICE_PROGRAM="$<TARGET_FILE:DuskmereTestService>" DM_INSTALL_RECORD="$<TARGET_FILE:DuskmereInstallRecord>")
