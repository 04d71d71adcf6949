# Which sources make up the project's libraries, read by the main build (QvBuild.cmake) and by the
# stand-alone fuzz projects (QvFuzzReader.cmake) alike: a fuzz project's reader libraries are made of
# the same sources, in the same order of rooms, as the libraries of the main build, so that a source
# one of them comes to need is never left out of the other.
get_filename_component(QV_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# qv_folder_sources(<variable> <dir>)
# Sets <variable> to the sources of a folder library: every *.cpp of <dir> (an absolute path).
function(qv_folder_sources variable dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# qv_rooms(<folder> <variable>)
# Sets <variable> to the rooms of <folder>, lowest first, as testing/tests/include_order_table.txt
# (the one place the order of folders and rooms is written down) lists them.
function(qv_rooms folder variable)
  file(STRINGS ${QV_SOURCE_ROOT}/testing/tests/include_order_table.txt lines REGEX "^${folder}:")
  set(rooms)
  if(lines MATCHES "\\|(.*)$")
    string(STRIP "${CMAKE_MATCH_1}" rooms)
    separate_arguments(rooms UNIX_COMMAND "${rooms}")
  endif()
  if(NOT rooms)
    message(FATAL_ERROR "testing/tests/include_order_table.txt lists no rooms for ${folder}")
  endif()
  set(${variable} ${rooms} PARENT_SCOPE)
endfunction()

# The libraries whose sources are listed by name: each list is in a sources.cmake beside the
# CMakeLists.txt that declares the library (absolute paths, so that any project may include it).
include(${QV_SOURCE_ROOT}/tool/sources.cmake)
include(${QV_SOURCE_ROOT}/measlib/sources.cmake)
include(${QV_SOURCE_ROOT}/devaccess/spti/sources.cmake)
