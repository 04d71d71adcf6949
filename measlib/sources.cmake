# The sources of the measurement import library's core (qil_krx_core), listed here so that the
# stand-alone fuzz projects build it from the same list (cmake/QvSources.cmake includes this file).
set(QV_QIL_KRX_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/krx_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qil_korax_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qil_krx_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qil_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qil_property.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qil_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_widening.cpp)
