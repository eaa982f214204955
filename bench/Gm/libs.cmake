# The world frame runs the game view's world fixture of the tests: the session against the
# loopback game server, the test world and the composite figures, drawn by the Direct3D 9
# back end; it waits for OpenGL's rasterising.
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
target_include_directories(${n} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${n} PRIVATE dm_TestSupport dm_GcTestServer dm_MsCli dm_Gr dm_Engine_Agent dm_Ui_Controls dm_Dx9
  OpenSSL::Crypto ZLIB::ZLIB GTest::gtest GL)
# The session fixture's portal library is not used here.
target_compile_definitions(${n} PRIVATE GC_TEST_PORTAL_PATH="")
