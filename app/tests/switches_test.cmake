# Runs the built korax with its switches, as a user types them in a shell: KORAX (the program).
# Batch switches need no display: korax runs without any display or Qt platform in its environment.

# Runs korax with the arguments; sets code, out and err in the caller.
function(run_korax)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                          "${KORAX}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error
                          TIMEOUT 30)
  set(code "${result}" PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
endfunction()

# "--help" lists every switch on the standard output and ends with 0.
run_korax(--help)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "korax --help ended with ${code}: ${err}")
endif()
foreach(switch --convert_txt --help)
  string(FIND "${out}" "${switch}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "korax --help does not list ${switch}:\n${out}")
  endif()
endforeach()

# A switch korax does not know (also one of a single dash that names no file), and "--convert_txt"
# without a file: a failure that names the switch and points at "--help", before any window.
foreach(arguments "--anything" "--convert_txt" "-h")
  run_korax(${arguments})
  if(code EQUAL 0)
    message(FATAL_ERROR "korax ${arguments} reported success")
  endif()
  foreach(text "${arguments}" "--help")
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "korax ${arguments}: the error output does not name ${text}: \"${err}\"")
    endif()
  endforeach()
endforeach()

# "--convert_txt" with an argument more than it takes: refused with its own reason and code 2, naming
# the argument too many, before anything is converted.
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/data.txt" "Time\tForce\ns\tN\n0\t1.5\n0.1\t2.5\n")
run_korax(--convert_txt "${WORK}/data.txt" "${WORK}/out.krx" "${WORK}/extra.krx")
if(NOT code EQUAL 2 OR NOT err MATCHES "\"${WORK}/extra\\.krx\" is one argument too many")
  message(FATAL_ERROR "korax --convert_txt with a fourth argument ended with ${code}: \"${err}\"")
endif()
if(EXISTS "${WORK}/out.krx")
  message(FATAL_ERROR "korax --convert_txt with a fourth argument wrote out.krx")
endif()
