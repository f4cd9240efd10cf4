# Installation: the public headers under include/ostrel2/, the shared library
# with its soname and development links, a pkg-config file and a CMake
# package whose imported target is ostrel2::ostrel22. Folders follow
# GNUInstallDirs, so a Debian build gets the multiarch library folder.
# Headers that only the library's sources use stay in the source folders.
include(CMakePackageConfigHelpers)

set(OSTREL2_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel2)

install(TARGETS ostrel22 EXPORT ostrel2Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

file(GLOB OSTREL2_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/ostrel2/*.h)
install(FILES ${OSTREL2_PUBLIC_HEADERS} ${OSTREL2_GENERATED_INCLUDE_DIR}/ostrel2/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel2)

# pkg-config: folders relative to ${prefix} where GNUInstallDirs gives them
# relative, so the file follows a prefix given at configure time.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(OSTREL2_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(OSTREL2_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# What the library itself links, for pkg-config --static.
set(OSTREL2_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND OSTREL2_PC_DL_LIBS " -l${lib}")
endforeach()
string(STRIP "${OSTREL2_PC_DL_LIBS}" OSTREL2_PC_DL_LIBS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/ostrel2.pc.in
               ${CMAKE_BINARY_DIR}/ostrel2.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ostrel2.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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
