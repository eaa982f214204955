# The world frame runs the game view's world fixture of the tests: the session against the
# loopback game server, the test world and the composite figures, drawn by the Direct3D 9
# back end; it waits for OpenGL's rasterising. With the interface, the display's windows are
# the interface shell's (its library and the game windows' families it links).
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
target_include_directories(${n} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The test service's content: the interface's pictures, forms and string files.
if(NOT TARGET dm_TestService)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/Service ${CMAKE_BINARY_DIR}/tests/Service)
endif()
target_link_libraries(${n} PRIVATE dm_TestService)
if(TARGET dm_TestSupport)
  target_link_libraries(${n} PRIVATE dm_TestSupport dm_AvTestWorld dm_GcTestServer)
else()
  # A build of the benchmarks without the tests: the test support's files but its main (the
  # loopback servers come with the test service).
  file(GLOB gm_support_srcs ${PROJECT_SOURCE_DIR}/tests/Support/*.cpp)
  list(FILTER gm_support_srcs EXCLUDE REGEX "TestMain\\.cpp$")
  target_sources(${n} PRIVATE ${gm_support_srcs} ${PROJECT_SOURCE_DIR}/tests/Av/support/CpsPlayerWorld.cpp)
endif()
target_link_libraries(${n} PRIVATE dm_MsCli dm_Gr dm_Engine_Agent dm_Ui dm_Ui_Controls dm_Dx9
  OpenSSL::Crypto ZLIB::ZLIB GTest::gtest GL)
# The session fixture's portal library is not used here.
target_compile_definitions(${n} PRIVATE GC_TEST_PORTAL_PATH="")
