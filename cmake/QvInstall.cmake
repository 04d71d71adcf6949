# The install layout, and the same layout in the build tree: the programs in bin/, the shared
# libraries and loadable modules in lib/, the data files the programs read at start in
# share/quorvik/. A program finds the others beside itself and its data in ../share/quorvik, whether
# it runs from the build tree or from an install (cmake --install <build> --prefix <folder>).
include(GNUInstallDirs)

set(QV_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvik)
set(QV_BUILD_BINDIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(QV_BUILD_LIBDIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
set(QV_BUILD_DATADIR ${PROJECT_BINARY_DIR}/${QV_DATA_DESTINATION})

# Installed programs and libraries find the libraries in the install's lib/, wherever it lies.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# qv_install_programs(<targets...>)
# The suite's programs: built into the build tree's bin/ and installed into bin/.
function(qv_install_programs)
  set_target_properties(${ARGN} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_BUILD_BINDIR})
  set_property(GLOBAL APPEND PROPERTY QV_INSTALLED_TARGETS ${ARGN})
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# qv_install_libraries(<targets...>)
# Shared libraries and modules: built into the build tree's lib/ and installed into lib/.
function(qv_install_libraries)
  set_target_properties(${ARGN} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QV_BUILD_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY QV_INSTALLED_TARGETS ${ARGN})
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# qv_install_data(<files...>)
# Data files the programs read at start (paths relative to the current source folder): copied into
# the build tree's share/quorvik/ and installed into share/quorvik/.
function(qv_install_data)
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${QV_BUILD_DATADIR}/${name} COPYONLY)
    install(FILES ${file} DESTINATION ${QV_DATA_DESTINATION})
  endforeach()
endfunction()

# qv_install_data_in(<folder> <files...>)
# The same for data files kept in a folder of share/quorvik/ (the help pages, the example driver
# descriptions, the default files): copied into the build tree's share/quorvik/<folder>/ and
# installed into share/quorvik/<folder>/.
function(qv_install_data_in folder)
  foreach(file ${ARGN})
    get_filename_component(name "${file}" NAME)
    configure_file("${file}" "${QV_BUILD_DATADIR}/${folder}/${name}" COPYONLY)
    install(FILES "${file}" DESTINATION "${QV_DATA_DESTINATION}/${folder}")
  endforeach()
endfunction()
