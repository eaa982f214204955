# The loopback file server of the tests serves the benchmark's downloads.
find_package(ZLIB REQUIRED)
target_sources(${n} PRIVATE ${PROJECT_SOURCE_DIR}/tests/Net/Fc/server/FcTestServer.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestNet.cpp)
target_include_directories(${n} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${n} PRIVATE ZLIB::ZLIB)
