# Included by the stand-alone fuzz projects (a fuzz/ folder with its own CMakeLists.txt, built by a
# scripts/fuzz-*.sh). qv_fuzz_reader_library(<target>) instruments a reader library for the search
# with AddressSanitizer and UndefinedBehaviorSanitizer; every report of either ends the run, so that
# undefined behaviour is a finding of the search and not a line in its output.
function(qv_fuzz_reader_library target)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(${target} PUBLIC -g ${sanitizers} -fsanitize=fuzzer-no-link)
  target_link_options(${target} PUBLIC ${sanitizers})
endfunction()

# The projects compile in batches (scripts/libfuzzer-common.sh configures them with
# CMAKE_UNITY_BUILD): the sources that cannot share a batch are compiled alone.
include(${CMAKE_CURRENT_LIST_DIR}/QvUnityAlone.cmake)
get_filename_component(qv_fuzz_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
foreach(qv_alone ${QV_UNITY_ALONE})
  set_source_files_properties(${qv_fuzz_source_root}/${qv_alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
