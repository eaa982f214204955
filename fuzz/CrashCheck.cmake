# Checks that a crash in a fuzz target keeps its input: for each deliberate crash of the check
# target (a trap, a fault, an abort, a broken assertion), the target run over a corpus holding
# the crashing input must fail, print the stack, save the input as crash-<sha1 of the input>
# in the artifact folder, and write nothing under the user's data root (DUSKMERE_ROOT,
# XDG_DATA_HOME and HOME all point into the check's folder).
#   cmake -DPROGRAM=<program> -DWORK=<scratch folder> -P CrashCheck.cmake
if(NOT PROGRAM OR NOT WORK)
  message(FATAL_ERROR "CrashCheck.cmake: PROGRAM and WORK are needed")
endif()
set(failed "")
foreach(kind trap segv abort assert)
  set(dir ${WORK}/${kind})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/corpus ${dir}/artifacts ${dir}/root ${dir}/xdg ${dir}/home ${dir}/tmp)
  file(WRITE ${dir}/corpus/input "${kind}")
  file(SHA1 ${dir}/corpus/input sha)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DUSKMERE_ROOT=${dir}/root XDG_DATA_HOME=${dir}/xdg HOME=${dir}/home
            TMPDIR=${dir}/tmp
            ${PROGRAM} -runs=10 -artifact_prefix=${dir}/artifacts/ ${dir}/corpus
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out
    TIMEOUT 60)
  file(WRITE ${dir}/output.txt "${out}")
  set(problems "")
  if(status EQUAL 0)
    list(APPEND problems "the run succeeded")
  endif()
  if(NOT out MATCHES "#0 0x")
    list(APPEND problems "no stack was printed")
  endif()
  set(saved ${dir}/artifacts/crash-${sha})
  if(NOT EXISTS ${saved})
    list(APPEND problems "no crash-${sha} was saved")
  else()
    file(READ ${saved} content)
    if(NOT content STREQUAL kind)
      list(APPEND problems "crash-${sha} holds '${content}'")
    endif()
  endif()
  foreach(user root xdg home)
    file(GLOB_RECURSE written LIST_DIRECTORIES true ${dir}/${user}/*)
    if(written)
      list(APPEND problems "written under the user's folders: ${written}")
    endif()
  endforeach()
  if(problems)
    string(REPLACE ";" "; " problems "${problems}")
    string(APPEND failed "${kind}: ${problems} (output in ${dir}/output.txt)\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
