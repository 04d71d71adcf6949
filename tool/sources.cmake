# The sources of the tool library (qv_tool1), listed here so that the stand-alone fuzz projects
# build it from the same list (cmake/QvSources.cmake includes this file).
set(QV_TOOL1_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/simple_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file_edits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simple_scanner.cpp)
