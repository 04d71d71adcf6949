# The sources of the pass-through library (spti), listed here so that the stand-alone fuzz project
# builds it from the same list (cmake/QvSources.cmake includes this file).
set(QV_SPTI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pass_through_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sg_io_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spti_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spti_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spti_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spti_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_eject.cpp)
