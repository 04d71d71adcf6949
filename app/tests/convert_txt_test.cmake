# Runs the built korax in batch mode on real files: KORAX (the program), WORK (a scratch folder).
# Batch mode needs no display: korax runs without any display or Qt platform in its environment.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/data.txt" "Time\tForce\ns\tN\n0\t1.5\n0.1\t2.5\n0.2\t3.5\n")

# Sets err in the caller: what korax wrote on its error output.
function(run expected_zero)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                          "${KORAX}" ${ARGN} RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_QUIET)
  set(err "${err}" PARENT_SCOPE)
  if(expected_zero AND NOT code EQUAL 0)
    message(FATAL_ERROR "korax ${ARGN} failed (${code}): ${err}")
  elseif(NOT expected_zero AND code EQUAL 0)
    message(FATAL_ERROR "korax ${ARGN} reported success")
  elseif(NOT expected_zero AND err STREQUAL "")
    message(FATAL_ERROR "korax ${ARGN} failed without a reason")
  endif()
endfunction()

# The input name with ".krx".
run(TRUE --convert_txt "${WORK}/data.txt")
if(NOT EXISTS "${WORK}/data.krx")
  message(FATAL_ERROR "data.krx was not written")
endif()
file(SIZE "${WORK}/data.krx" size)
if(size LESS 100)
  message(FATAL_ERROR "data.krx is too small (${size} bytes)")
endif()

# The named output.
run(TRUE --convert_txt "${WORK}/data.txt" "${WORK}/out.krx")
if(NOT EXISTS "${WORK}/out.krx")
  message(FATAL_ERROR "out.krx was not written")
endif()

# Failures: a missing input, no measurement, the input as output; no output is left behind.
run(FALSE --convert_txt "${WORK}/missing.txt")
if(NOT err MATCHES "missing\\.txt\" does not exist")
  message(FATAL_ERROR "a missing input is not named as missing: ${err}")
endif()
file(WRITE "${WORK}/words.txt" "no numbers\nhere\n")
run(FALSE --convert_txt "${WORK}/words.txt")
if(EXISTS "${WORK}/words.krx")
  message(FATAL_ERROR "a failed import wrote words.krx")
endif()
run(FALSE --convert_txt "${WORK}/data.txt" "${WORK}/data.txt")
file(READ "${WORK}/data.txt" text)
if(NOT text MATCHES "^Time\tForce")
  message(FATAL_ERROR "the input was overwritten")
endif()
