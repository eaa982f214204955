# The content writers of the tests (model images, composite data) make the benchmark's files.
find_package(GTest REQUIRED)
target_include_directories(${n} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${n} PRIVATE GTest::gtest)
# The footprints need a device: the Direct3D 9 back end over the Host graphics layer.
target_link_libraries(${n} PRIVATE dm_Dx9)
