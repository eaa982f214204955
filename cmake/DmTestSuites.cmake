# One CTest test per few GoogleTest suites: "<prefix>.<Suite>+<Suite>+..." runs the program
# with --gtest_filter=<Suite>.*:<Suite>.*:... A process for several suites instead of one per
# test or per suite: starting a sanitized test program and checking it for leaks at exit
# costs more CPU than most suites do (a program's suites took three times as long one
# process each as in one process). Up to DM_SUITES_PER_TEST suites share a process, in the
# program's order, so that the tests still spread over the cores. The suites are listed when
# CTest runs, from the built program, so the configuration does not need the program. Suites
# named ...Child hold the halves of tests that a test runs in a child process of its own; they
# are not tests by themselves.
#
# A suite named in DM_SUITES_SPLIT (or every suite, with "*") runs one CTest test per
# GoogleTest test instead ("<prefix>.<Suite>.<Test>"): tests that each take minutes spread
# over the cores apart, where one process would run them one after the other. DM_SUITES_COST gives the
# program's tests that CTest cost, so that a fresh build's run (without the costs of an earlier
# run) starts the long ones first.
#
# Configure time: dm_test_suites(<target> <prefix>). Test time: this file is included by
# the program's generated include file (DM_SUITES_INCLUDE) with DM_SUITES_EXE,
# DM_SUITES_PREFIX, DM_SUITES_DIR, DM_SUITES_PER_TEST, DM_SUITES_TIMEOUTS, DM_SUITES_SPLIT,
# DM_SUITES_COST and DM_SUITES_OUT set.

if(DEFINED DM_SUITES_EXE)
  if(NOT EXISTS "${DM_SUITES_EXE}")
    add_test("${DM_SUITES_PREFIX}.NOT_BUILT" "${DM_SUITES_PREFIX}.NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${DM_SUITES_OUT}" OR NOT "${DM_SUITES_OUT}" IS_NEWER_THAN "${DM_SUITES_EXE}"
     OR NOT "${DM_SUITES_OUT}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${DM_SUITES_OUT}" IS_NEWER_THAN "${DM_SUITES_INCLUDE}")
    execute_process(COMMAND "${DM_SUITES_EXE}" --gtest_list_tests "--gtest_filter=-*Child.*"
      WORKING_DIRECTORY "${DM_SUITES_DIR}" TIMEOUT 60
      OUTPUT_VARIABLE listing ERROR_VARIABLE listingErrors RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      # A program that cannot even list its tests fails as one test, which shows why; the
      # other programs' tests still run.
      add_test("${DM_SUITES_PREFIX}.LIST_TESTS" "${DM_SUITES_EXE}" --gtest_list_tests)
      return()
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(split "")
    set(suite "")
    set(splitting OFF)
    foreach(line IN LISTS lines)
      # Suite lines start in the first column: "Suite." or "Instance/Suite.  # TypeParam = ..."
      # and their tests follow, indented: "  Test" or "  Test/0  # GetParam() = ...".
      if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
        list(FIND DM_SUITES_SPLIT "${suite}" named)
        list(FIND DM_SUITES_SPLIT "*" every)
        set(splitting OFF)
        if(NOT named EQUAL -1 OR NOT every EQUAL -1)
          set(splitting ON)
        else()
          list(APPEND suites "${suite}")
        endif()
      elseif(splitting AND line MATCHES "^  ([^ #]+)")
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_")
          list(APPEND split "${suite}.${test}")
        endif()
      endif()
    endforeach()
    set(script "")
    set(properties "WORKING_DIRECTORY [==[${DM_SUITES_DIR}]==]")
    if(DM_SUITES_COST)
      string(APPEND properties " COST ${DM_SUITES_COST}")
    endif()
    foreach(test IN LISTS split)
      set(timeout "")
      foreach(entry IN LISTS DM_SUITES_TIMEOUTS)
        if(entry MATCHES "^([^=]+)=([0-9]+)$")
          set(seconds ${CMAKE_MATCH_2})
          string(FIND "${test}" "${CMAKE_MATCH_1}." at)
          if(at EQUAL 0)
            set(timeout " TIMEOUT ${seconds}")
          endif()
        endif()
      endforeach()
      string(APPEND script
        "add_test([==[${DM_SUITES_PREFIX}.${test}]==] [==[${DM_SUITES_EXE}]==] [==[--gtest_filter=${test}]==])\n"
        "set_tests_properties([==[${DM_SUITES_PREFIX}.${test}]==] PROPERTIES ${properties}${timeout})\n")
    endforeach()
    list(LENGTH suites count)
    set(first 0)
    while(first LESS count)
      math(EXPR last "${first} + ${DM_SUITES_PER_TEST} - 1")
      if(last GREATER_EQUAL count)
        math(EXPR last "${count} - 1")
      endif()
      set(name "")
      set(filter "")
      foreach(i RANGE ${first} ${last})
        list(GET suites ${i} suite)
        if(NOT name STREQUAL "")
          string(APPEND name "+")
          string(APPEND filter ":")
        endif()
        string(APPEND name "${suite}")
        string(APPEND filter "${suite}.*")
      endforeach()
      # A test of one suite named in DM_SUITES_TIMEOUTS ("Suite=seconds" entries) has that time
      # limit.
      set(timeout "")
      foreach(entry IN LISTS DM_SUITES_TIMEOUTS)
        if(entry MATCHES "^([^=]+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL name)
          set(timeout " TIMEOUT ${CMAKE_MATCH_2}")
        endif()
      endforeach()
      string(APPEND script
        "add_test([==[${DM_SUITES_PREFIX}.${name}]==] [==[${DM_SUITES_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${DM_SUITES_PREFIX}.${name}]==] PROPERTIES ${properties}${timeout})\n")
      math(EXPR first "${last} + 1")
    endwhile()
    file(WRITE "${DM_SUITES_OUT}" "${script}")
  endif()
  include("${DM_SUITES_OUT}")
  return()
endif()

set(DM_SUITES_PER_TEST 8 CACHE STRING "GoogleTest suites that one CTest test runs in one process")

function(dm_test_suites target prefix)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT
"set(DM_SUITES_EXE [==[$<TARGET_FILE:${target}>]==])
set(DM_SUITES_PREFIX [==[${prefix}]==])
set(DM_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(DM_SUITES_PER_TEST ${DM_SUITES_PER_TEST})
set(DM_SUITES_TIMEOUTS [==[${DM_SUITES_TIMEOUTS}]==])
set(DM_SUITES_SPLIT [==[${DM_SUITES_SPLIT}]==])
set(DM_SUITES_COST [==[${DM_SUITES_COST}]==])
set(DM_SUITES_INCLUDE [==[${include}]==])
set(DM_SUITES_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/DmTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
