# Included by the stand-alone fuzz projects (a fuzz/ folder with its own CMakeLists.txt, built by a
# scripts/fuzz-*.sh). qv_fuzz_reader_library(<target>) instruments a reader library for the search
# with AddressSanitizer and UndefinedBehaviorSanitizer; every report of either ends the run, so that
# undefined behaviour is a finding of the search and not a line in its output.
function(qv_fuzz_reader_library target)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(${target} PUBLIC -g ${sanitizers} -fsanitize=fuzzer-no-link)
  target_link_options(${target} PUBLIC ${sanitizers})
endfunction()

# The source lists and the order of rooms the main build declares its libraries with.
include(${CMAKE_CURRENT_LIST_DIR}/QvSources.cmake)

# qv_fuzz_library(<name> SOURCES <files...> [LIBS <targets...>])
# An instrumented static library of the given sources (taken from QvSources.cmake), using LIBS as
# the main build's library of the same sources uses its own.
function(qv_fuzz_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${QV_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  qv_fuzz_reader_library(${name})
endfunction()

# qv_fuzz_platform_library()
# The platform layer, instrumented, as fuzz_platform.
function(qv_fuzz_platform_library)
  qv_folder_sources(platform_sources ${QV_SOURCE_ROOT}/platform)
  qv_fuzz_library(fuzz_platform SOURCES ${platform_sources})
  target_compile_definitions(fuzz_platform PUBLIC QV_VERSION_MAJOR=1 QV_VERSION_MINOR=0 QV_VERSION_PATCH=0)
endfunction()

# qv_fuzz_model_libraries()
# The main build's libraries of the platform layer, the tool library, each room of the model and the
# measurement import library's core, instrumented, under the same names with the prefix fuzz_: a
# program links the one it drives, and takes from it and the libraries below only the objects it
# needs, as the main build's programs do.
function(qv_fuzz_model_libraries)
  qv_fuzz_platform_library()
  qv_fuzz_library(fuzz_qv_tool1 SOURCES ${QV_TOOL1_SOURCES} LIBS fuzz_platform)
  qv_rooms(model rooms)
  set(below fuzz_qv_tool1 fuzz_platform)
  foreach(room ${rooms})
    qv_folder_sources(sources ${QV_SOURCE_ROOT}/model/${room})
    qv_fuzz_library(fuzz_model_${room} SOURCES ${sources} LIBS ${below})
    set(below fuzz_model_${room})
  endforeach()
  add_library(fuzz_model INTERFACE)
  target_link_libraries(fuzz_model INTERFACE ${below})
  qv_fuzz_library(fuzz_qil_krx_core SOURCES ${QV_QIL_KRX_CORE_SOURCES} LIBS fuzz_platform fuzz_model)
endfunction()

# The projects compile in batches (scripts/libfuzzer-common.sh configures them with
# CMAKE_UNITY_BUILD): the sources that cannot share a batch are compiled alone.
include(${CMAKE_CURRENT_LIST_DIR}/QvUnityAlone.cmake)
foreach(qv_alone ${QV_UNITY_ALONE})
  set_source_files_properties(${QV_SOURCE_ROOT}/${qv_alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
