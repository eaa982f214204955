find_package(ZLIB REQUIRED)
target_link_libraries(${n} PRIVATE ZLIB::ZLIB)
