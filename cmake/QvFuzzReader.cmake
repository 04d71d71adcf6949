# Included by the stand-alone fuzz projects (a fuzz/ folder with its own CMakeLists.txt, built by a
# scripts/fuzz-*.sh). qv_fuzz_reader_library(<target>) instruments a reader library for the search
# with AddressSanitizer and UndefinedBehaviorSanitizer; every report of either ends the run, so that
# undefined behaviour is a finding of the search and not a line in its output.
function(qv_fuzz_reader_library target)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(${target} PUBLIC -g ${sanitizers} -fsanitize=fuzzer-no-link)
  target_link_options(${target} PUBLIC ${sanitizers})
endfunction()
