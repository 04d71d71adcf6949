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
  set(code "${code}" PARENT_SCOPE)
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

# Failures: a missing input, texts that are no measurement, a folder: each refused with its reason
# and what a measurement holds (or what to name instead), and no output left behind. Each case: file
# stem, content ("?" makes nothing, "/" a folder), the reason expected on the error output.
file(MAKE_DIRECTORY "${WORK}/folder.txt")
set(cases
  "missing|?|missing\\.txt\" does not exist\\."
  "words|no numbers\nhere\n|no column text measurement: it holds no line of numbers\\. A column text"
  "empty||no column text measurement: it is empty\\. A column text"
  "header|Time\tForce\n|no column text measurement: it has only one line\\. A column text"
  "single|Time\nt\n1\n2\n|it holds one column of numbers where the time and a signal need two"
  "folder|/|folder\\.txt\" is a folder, not a file: name a text file in it\\.")
# An empty field stays a field of the list.
cmake_policy(SET CMP0007 NEW)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 stem)
  list(GET fields 1 content)
  list(GET fields 2 reason)
  if(NOT content STREQUAL "/" AND NOT content STREQUAL "?")
    file(WRITE "${WORK}/${stem}.txt" "${content}")
  endif()
  run(FALSE --convert_txt "${WORK}/${stem}.txt")
  if(NOT err MATCHES "${reason}")
    message(FATAL_ERROR "${stem}.txt: the error output does not give the reason \"${reason}\": ${err}")
  endif()
  if(EXISTS "${WORK}/${stem}.krx")
    message(FATAL_ERROR "a failed import wrote ${stem}.krx")
  endif()
endforeach()
# The input named as the output is refused and stays as it was.
run(FALSE --convert_txt "${WORK}/data.txt" "${WORK}/data.txt")
file(READ "${WORK}/data.txt" text)
if(NOT text MATCHES "^Time\tForce")
  message(FATAL_ERROR "the input was overwritten")
endif()

# A binary file (a tar archive holds zero bytes) is named so, with the code of a failed conversion,
# not taken for a text of one long line.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${WORK}/binary.txt" data.txt WORKING_DIRECTORY "${WORK}")
run(FALSE --convert_txt "${WORK}/binary.txt")
if(NOT code EQUAL 1 OR NOT err MATCHES "binary\\.txt\" is no column text measurement: it is a binary file, not a text")
  message(FATAL_ERROR "binary.txt ended with ${code}: ${err}")
endif()
if(EXISTS "${WORK}/binary.krx")
  message(FATAL_ERROR "a binary file wrote binary.krx")
endif()
