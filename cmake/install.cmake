# Installation: the public headers under include/ostrel2/, the shared library
# with its soname and development links, the Python module, a pkg-config file
# and a CMake package whose imported target is ostrel2::ostrel22. Folders follow
# GNUInstallDirs, so a Debian build gets the multiarch library folder.
# Headers that only the library's sources use stay in the source folders.
include(CMakePackageConfigHelpers)

set(OSTREL2_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel2)

# The Python module, into the folder its interpreter searches (python/).
if(TARGET ostrel2mod)
  install(TARGETS ostrel2mod LIBRARY DESTINATION ${OSTREL2_PYTHON_INSTALL_DIR})
endif()

# The exported target's include folder comes from the library's
# INSTALL_INTERFACE include directory.
install(TARGETS ostrel22 EXPORT ostrel2Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

file(GLOB OSTREL2_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/ostrel2/*.h)
install(FILES ${OSTREL2_PUBLIC_HEADERS} ${OSTREL2_GENERATED_INCLUDE_DIR}/ostrel2/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel2)

# pkg-config: the file names the prefix that the files land under, which
# `cmake --install --prefix` may change after configuring, so it is written
# at install time. Folders are relative to ${prefix} where GNUInstallDirs
# gives them relative.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(OSTREL2_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(OSTREL2_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OSTREL2_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(OSTREL2_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# What the library itself links, for pkg-config --static.
set(OSTREL2_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND OSTREL2_PC_DL_LIBS " -l${lib}")
endforeach()
string(STRIP "${OSTREL2_PC_DL_LIBS}" OSTREL2_PC_DL_LIBS)
install(CODE "
  set(OSTREL2_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(OSTREL2_PC_LIBDIR [==[${OSTREL2_PC_LIBDIR}]==])
  set(OSTREL2_PC_INCLUDEDIR [==[${OSTREL2_PC_INCLUDEDIR}]==])
  set(OSTREL2_PC_DL_LIBS \"${OSTREL2_PC_DL_LIBS}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/ostrel2.pc.in\"
                 \"${CMAKE_BINARY_DIR}/pkgconfig/ostrel2.pc\" @ONLY)
  file(INSTALL DESTINATION \"${OSTREL2_PC_DESTINATION}\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/pkgconfig/ostrel2.pc\")
")

# The CMake package: config, version (same major version is compatible, as
# xmlCheckVersion judges callers) and the exported target.
install(EXPORT ostrel2Targets
  NAMESPACE ostrel2::
  FILE ostrel2Targets.cmake
  DESTINATION ${OSTREL2_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ostrel2Config.cmake.in
  ${CMAKE_BINARY_DIR}/ostrel2Config.cmake
  INSTALL_DESTINATION ${OSTREL2_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ostrel2ConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/ostrel2Config.cmake
    ${CMAKE_BINARY_DIR}/ostrel2ConfigVersion.cmake
  DESTINATION ${OSTREL2_CMAKE_PACKAGE_DIR})
