# Checks that an input of the game windows' target runs the same whatever ran before it in its
# process: the target runs inputs B1 A1 B1 B2 A2 B2 ..., writing the frame tree each input
# leaves (DM_FUZZ_GM_STATE), and each B must leave the same tree after its A as before it; the
# target's own check (DM_FUZZ_GM_CHECK) ends it when an input leaves the session, the instance,
# the decode requests, the preferences or the display's mode and scale otherwise than the
# warm-up did. The leak check stays off: it runs an input again when it kept memory, which would
# add trees.
#   cmake -DPROGRAM=<program> -DWORK=<scratch folder> -DPAIRS=<A1|B1|A2|B2...> -P StandAloneCheck.cmake
if(NOT PROGRAM OR NOT WORK OR NOT PAIRS)
  message(FATAL_ERROR "StandAloneCheck.cmake: PROGRAM, WORK and PAIRS are needed")
endif()
string(REPLACE "|" ";" PAIRS "${PAIRS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/state)
set(inputs "")
set(names "")
list(LENGTH PAIRS count)
math(EXPR last "${count} - 1")
foreach(k RANGE 0 ${last} 2)
  math(EXPR b "${k} + 1")
  list(GET PAIRS ${k} first)
  list(GET PAIRS ${b} second)
  list(APPEND inputs ${second} ${first} ${second})
  get_filename_component(a ${first} NAME)
  get_filename_component(n ${second} NAME)
  list(APPEND names "${n} after ${a}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DM_FUZZ_GM_STATE=${WORK}/state DM_FUZZ_GM_CHECK=1 ${PROGRAM} -detect_leaks=0 ${inputs}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out
  TIMEOUT 300)
file(WRITE ${WORK}/output.txt "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the target failed (${status}); its output is in ${WORK}/output.txt")
endif()
set(failed "")
set(k 0)
foreach(name ${names})
  math(EXPR before "3 * ${k}")
  math(EXPR after "3 * ${k} + 2")
  if(NOT EXISTS ${WORK}/state/${before} OR NOT EXISTS ${WORK}/state/${after})
    list(APPEND failed "${name}: no frame tree written")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/state/${before} ${WORK}/state/${after}
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      list(APPEND failed "${name}: another frame tree (files ${before} and ${after} in ${WORK}/state)")
    endif()
  endif()
  math(EXPR k "${k} + 1")
endforeach()
if(failed)
  string(REPLACE ";" "\n  " text "${failed}")
  message(FATAL_ERROR "inputs that ran otherwise after another input:\n  ${text}")
endif()
