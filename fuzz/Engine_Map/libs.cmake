# The PathEngine section's target loads the tests' outside path library, built here as
# PathEngine.dll in a folder of its own.
add_library(DmPathEngineFuzz SHARED ${PROJECT_SOURCE_DIR}/tests/Engine/Map/pathengine/PeTestLibrary.cpp)
target_include_directories(DmPathEngineFuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(DmPathEngineFuzz PROPERTIES PREFIX "" OUTPUT_NAME PathEngine SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers/pathengine)
add_dependencies(${n} DmPathEngineFuzz)
target_compile_definitions(${n} PRIVATE DM_FUZZ_PE_LIBRARY_DIR="${CMAKE_BINARY_DIR}/fuzzers/pathengine")
