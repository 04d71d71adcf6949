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
# programs of three sources or more (below that, making the header costs more than it saves); the Qt
# Widgets headers for the window libraries and programs of three sources or more. In a unity build
# (QV_UNITY_BUILD) the bar is more sources than one batch holds, since a batch parses its headers once
# anyway. They
# pay in a build from scratch (a fresh clone's ./test.sh); a build through a compiler launcher such as
# ccache, which caches no compilation that uses one, keeps them off unless asked.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(qv_precompiled_headers_default OFF)
else()
  set(qv_precompiled_headers_default ON)
endif()
option(QV_PRECOMPILED_HEADERS "Precompile the GoogleTest and Qt headers of the test programs and window libraries"
       ${qv_precompiled_headers_default})

# The Qt Widgets headers the window libraries and programs include most: parsing them is most of
# the work of compiling one of their sources (see qv_precompile_window_headers).
set(QV_WIDGETS_HEADERS <QApplication> <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton>
    <QCheckBox> <QComboBox> <QGroupBox> <QHBoxLayout> <QVBoxLayout> <QGridLayout> <QListWidget>
    <QPlainTextEdit> <QAction> <QKeyEvent> <QPainter> <QScreen>)

# Unity builds of the test programs (qv_add_test) and of the libraries and programs
# (qv_unity_build_libraries): each compiles its sources in batches of QV_UNITY_BATCH_SIZE per
# translation unit, which parses the GoogleTest, Qt, standard and project headers once a batch instead
# of once a source (a source is mostly headers). Names in anonymous namespaces and static functions
# are then shared by the sources of a batch, so they must differ across a target; a test source that
# cannot share a translation unit sets SKIP_UNITY_BUILD_INCLUSION, a library's source is listed in
# QvUnityAlone.cmake. Sources with options or definitions of their own are compiled alone anyway.
option(QV_UNITY_BUILD "Compile the sources of the tests, libraries and programs in batches (unity build)" OFF)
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

# qv_links(<target> <library> <variable>)
# Sets <variable> to TRUE when <target> links <library>, directly or through the libraries it links.
function(qv_links target library variable)
  qv_linked_targets(${target} linked)
  if(library IN_LIST linked)
    set(${variable} TRUE PARENT_SCOPE)
  else()
    set(${variable} FALSE PARENT_SCOPE)
  endif()
endfunction()

# qv_compiled_targets(<variable>)
# Sets <variable> to every library and program the build declares, in every folder.
function(qv_compiled_targets variable)
  set(compiled)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(kind ${target} TYPE)
      if(kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND compiled ${target})
      endif()
    endforeach()
  endwhile()
  set(${variable} ${compiled} PARENT_SCOPE)
endfunction()

# qv_precompile_window_headers()
# Called once every folder has declared its targets: gives each library and program of three C++
# sources or more that links Qt Widgets (and has no precompiled header of its own, as the test
# programs have) the precompiled Qt Widgets headers, whichever folder declares it.
function(qv_precompile_window_headers)
  if(NOT QV_PRECOMPILED_HEADERS)
    return()
  endif()
  qv_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(headers ${target} PRECOMPILE_HEADERS)
    if(headers)
      continue()
    endif()
    # The headers are C++: a target with C sources would need them for C as well.
    get_target_property(sources ${target} SOURCES)
    set(c_sources ${sources})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources source_count)
    set(least_sources 3)
    if(QV_UNITY_BUILD)
      math(EXPR least_sources "${QV_UNITY_BATCH_SIZE} + 1")
    endif()
    if(c_sources OR source_count LESS least_sources)
      continue()
    endif()
    qv_links(${target} Qt6::Widgets widgets)
    if(NOT widgets)
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE ${QV_WIDGETS_HEADERS})
    # A source with definitions or options of its own (QT_NO_KEYWORDS, for one that uses "signals"
    # as an ordinary name) would meet headers compiled without them: it parses its headers itself.
    get_target_property(target_directory ${target} SOURCE_DIR)
    foreach(source ${sources})
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS)
        get_source_file_property(value ${source} DIRECTORY ${target_directory} ${property})
        if(value)
          set_source_files_properties(${source} DIRECTORY ${target_directory}
                                      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# qv_unity_build_libraries()
# Called once every folder has declared its targets: with QV_UNITY_BUILD, compiles the sources of every
# library and program (the test programs have theirs from qv_add_test) in batches as well, so that a
# build from scratch parses the project's, the standard library's and Qt's headers once a batch
# instead of once a source. The same rule holds as for the tests: names in anonymous namespaces and
# static functions must differ across the sources of a target, and a source that cannot share a
# translation unit is listed in QvUnityAlone.cmake (the property is set here, since a source's
# properties must be set in the folder that declares its target).
function(qv_unity_build_libraries)
  if(NOT QV_UNITY_BUILD)
    return()
  endif()
  qv_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity OR target IN_LIST QV_UNITY_SEPARATE_TARGETS)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
    get_target_property(target_directory ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_directory})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      if(relative IN_LIST QV_UNITY_ALONE)
        set_source_files_properties(${path} DIRECTORY ${target_directory}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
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
