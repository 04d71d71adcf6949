# Common compiler settings and the helpers every folder uses to declare its tests and benchmarks.

add_compile_options(-Wall -Wextra)
# The warnings that one compiler version gives falsely, turned off for that version alone, each with
# its reason; every other warning is mended in the code. QV_TEST_WARNINGS_OFF: those turned off in the
# test programs only (qv_add_test).
set(QV_TEST_WARNINGS_OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports string concatenations in optimised builds as overlapping copies (a known false
  # positive of its -Wrestrict); the warning is sound again from GCC 13 on.
  add_compile_options(-Wno-restrict)
  # GCC 12 also reports the copies inside libstdc++'s std::string, where optimised code inlines a
  # concatenation, a move or a copy of short strings ("Key" + std::to_string(i)), as a memcpy whose
  # bound exceeds the largest object there can be (-Wstringop-overflow, at -O3), as reading more
  # than the string's inner buffer holds (-Wstringop-overread) or as a read outside the string
  # (-Warray-bounds, at -O2): known false positives of its std::string, which appear or not as its
  # inlining goes (a test program's precompiled header is enough to bring them). The tests build
  # such strings by the hundred; the libraries and programs keep these warnings.
  set(QV_TEST_WARNINGS_OFF -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()
if(QV_WERROR)
  add_compile_options(-Werror)
endif()

# clang links with lld when it is there: the test build links many programs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(QV_LLD ld.lld)
  if(QV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(QV_SANITIZE)
  set(QV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QV_SANITIZER_FLAGS})
  add_link_options(${QV_SANITIZER_FLAGS})
endif()

set(QV_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(QV_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(QV_VERSION_PATCH ${PROJECT_VERSION_PATCH})

# Precompiled headers: GoogleTest, and the Qt Widgets headers the forms' tests use, for the test
# programs of three sources or more (below that, making the header costs more than it saves; in a
# unity build (QV_UNITY_BUILD) the bar is more sources than one batch holds, since a batch parses its
# headers once anyway). They pay in a build from scratch (a fresh clone's ./test.sh); a build through
# a compiler launcher such as ccache, which caches no compilation that uses one, keeps them off unless
# asked. The libraries and programs have none: each of their sources compiles with the headers it
# includes and nothing else, in every build, so that a missing #include fails wherever it is built.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(qv_precompiled_headers_default OFF)
else()
  set(qv_precompiled_headers_default ON)
endif()
option(QV_PRECOMPILED_HEADERS "Precompile the GoogleTest and Qt headers of the test programs"
       ${qv_precompiled_headers_default})

# Unity builds of the test programs (qv_add_test): each compiles its sources in batches of
# QV_UNITY_BATCH_SIZE per translation unit, which parses the GoogleTest, Qt, standard and project
# headers once a batch instead of once a source (a source is mostly headers). Names in anonymous
# namespaces and static functions are then shared by the sources of a batch, so they must differ
# across a test program; a test source that cannot share a translation unit sets
# SKIP_UNITY_BUILD_INCLUSION. The libraries and programs always compile source by source: in a batch a
# source sees the headers the sources before it included, so a library source that lacked an
# #include would pass this build and stop every other (the release build of ./run.sh among them).
option(QV_UNITY_BUILD "Compile the sources of the test programs in batches (unity build)" OFF)
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per translation unit in a unity build")
include(${CMAKE_CURRENT_LIST_DIR}/QvUnityAlone.cmake)
# The source lists and folder rules shared with the stand-alone fuzz projects.
include(${CMAKE_CURRENT_LIST_DIR}/QvSources.cmake)

function(qv_precompile_test_headers name)
  if(NOT QV_PRECOMPILED_HEADERS)
    return()
  endif()
  set(headers <gtest/gtest.h> <gmock/gmock.h>)
  set(libraries ${ARGN})
  if(Qt6::Widgets IN_LIST libraries OR gui_qt_test_application IN_LIST libraries)
    list(APPEND headers <QApplication> <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton>)
  endif()
  if(Qt6::Test IN_LIST libraries)
    list(APPEND headers <QTest>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# qv_linked_targets(<target> <variable>)
# Sets <variable> to every name <target> links, directly or through the libraries it links.
function(qv_linked_targets target variable)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(TARGET ${current})
      get_target_property(kind ${current} TYPE)
      if(kind STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(links ${current} LINK_LIBRARIES)
      endif()
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${variable} ${seen} PARENT_SCOPE)
endfunction()

# qv_add_test(<name> SOURCES <files...> LIBS <targets...> [TEST_FILTER <gtest filter>])
# Builds one GoogleTest program from a folder's tests/ and registers each of its tests with CTest;
# with TEST_FILTER only the tests the filter selects (the others run only where the program runs
# itself).
function(qv_add_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TEST_FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QV_TEST_WARNINGS_OFF})
  if(QV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
  endif()
  # A precompiled header pays where its headers would be parsed more than once: in a unity build only
  # for a program of more than one batch (making it costs more than the one parse it saves).
  list(LENGTH ARG_SOURCES source_count)
  if(QV_UNITY_BUILD)
    math(EXPR least_sources "${QV_UNITY_BATCH_SIZE} + 1")
  else()
    set(least_sources 3)
  endif()
  if(source_count GREATER_EQUAL least_sources)
    qv_precompile_test_headers(${name} ${ARG_LIBS})
  endif()
  # Tests find their kept inputs (tests/data/) in the source tree; what they build or install goes
  # under the build tree, never into the source tree.
  target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  set(filter)
  if(ARG_TEST_FILTER)
    set(filter TEST_FILTER "${ARG_TEST_FILTER}")
  endif()
  # The list of a program's tests is read when ctest starts; an ASan program on busy cores may take
  # far longer than the 5 s the module allows by default, and a list not read ends the whole run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    ${filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# qv_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Google Benchmark program; names start with bench_.
function(qv_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qv_folder_library(<name> <STATIC|SHARED> [DIRECTORY <dir>] [LIBS <targets...>] [TEST_LIBS <targets...>])
# For folders (and rooms of a folder) that several people add to at once: the library is every *.cpp
# of the directory (the current source directory unless DIRECTORY names one below it) and the test
# program every tests/*_test.cpp there, so adding a unit means adding its files, nothing else.
function(qv_folder_library name type)
  cmake_parse_arguments(ARG "" "DIRECTORY" "LIBS;TEST_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIRECTORY)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIRECTORY})
  endif()
  qv_folder_sources(sources ${dir})
  if(sources)
    add_library(${name} ${type} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  if(tests)
    qv_add_test(${name}_tests SOURCES ${tests} LIBS ${name} ${ARG_TEST_LIBS})
  endif()
endfunction()

# qv_check_qt_free(<targets...>)
# Fails the configuration when one of the existing targets links Qt, directly or through the
# libraries it links.
function(qv_check_qt_free)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    qv_linked_targets(${target} linked)
    foreach(current ${linked})
      if(current MATCHES "^Qt[0-9]*::")
        message(FATAL_ERROR "${target} must not use Qt, but links ${current}")
      endif()
    endforeach()
  endforeach()
endfunction()
