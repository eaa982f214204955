# One static library per module. Sources are every .cpp in the module's folder.
#   dm_module(Rtl Base/Rtl DEPS Host_Crash ...)
function(dm_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  if(NOT srcs)
    # A module whose first file is not written yet still links.
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  add_library(dm_${name} STATIC ${srcs})
  target_include_directories(dm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(dm_${name} PUBLIC ${M_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY DM_MODULES ${name})
  set_property(GLOBAL PROPERTY DM_MODULE_DIR_${name} ${dir})
endfunction()

# One test program per module: every .cpp in tests/<dir>.
#   dm_module_tests(Rtl Base/Rtl [DEPS extra...])
function(dm_module_tests name dir)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE dm_${name} ${T_DEPS} dm_TestSupport GTest::gtest GTest::gmock)
  # Suites named ...Child hold the halves of tests that a test runs in a child process of
  # its own; they are not tests by themselves.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    TEST_FILTER "-*Child.*" DISCOVERY_TIMEOUT 60)
endfunction()
