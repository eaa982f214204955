# OpenSSL's hashes and RC4 run beside the library's for comparison.
find_package(OpenSSL REQUIRED)
target_link_libraries(${n} PRIVATE OpenSSL::Crypto)
