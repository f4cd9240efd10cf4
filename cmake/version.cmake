# The library's version, written once: the VERSION of project(ostrel2) in the
# top-level CMakeLists.txt. This file turns it into the public header
# <ostrel2/version.h> under OSTREL2_GENERATED_INCLUDE_DIR, which every build
# of the sources (the library's own and the fuzzing build) puts on its include
# path beside include/.
#
# Input: OSTREL2_ROOT, the source root. Output variables:
#   OSTREL2_DOTTED_VERSION         "major.minor.micro"
#   OSTREL2_VERSION_MAJOR/MINOR/MICRO
#   OSTREL2_VERSION_NUMBER         major * 10000 + minor * 100 + micro
#   OSTREL2_GENERATED_INCLUDE_DIR  the folder that holds ostrel2/version.h
if(PROJECT_NAME STREQUAL "ostrel2")
  set(OSTREL2_DOTTED_VERSION ${PROJECT_VERSION})
else()
  # Another project over the same sources: read the library's own version
  # rather than repeating it.
  file(STRINGS ${OSTREL2_ROOT}/CMakeLists.txt project_line
       REGEX "^project\\(ostrel2 VERSION [0-9]+\\.[0-9]+\\.[0-9]+[ )]")
  if(NOT project_line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "no project(ostrel2 VERSION x.y.z) in ${OSTREL2_ROOT}/CMakeLists.txt")
  endif()
  set(OSTREL2_DOTTED_VERSION ${CMAKE_MATCH_1})
endif()

if(NOT OSTREL2_DOTTED_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "the version must be major.minor.micro, not '${OSTREL2_DOTTED_VERSION}'")
endif()
set(OSTREL2_VERSION_MAJOR ${CMAKE_MATCH_1})
set(OSTREL2_VERSION_MINOR ${CMAKE_MATCH_2})
set(OSTREL2_VERSION_MICRO ${CMAKE_MATCH_3})
# The number packs minor and micro into two decimal digits each.
if(OSTREL2_VERSION_MINOR GREATER 99 OR OSTREL2_VERSION_MICRO GREATER 99)
  message(FATAL_ERROR "minor and micro versions must be below 100: ${OSTREL2_DOTTED_VERSION}")
endif()
math(EXPR OSTREL2_VERSION_NUMBER
     "${OSTREL2_VERSION_MAJOR} * 10000 + ${OSTREL2_VERSION_MINOR} * 100 + ${OSTREL2_VERSION_MICRO}")

set(OSTREL2_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${OSTREL2_ROOT}/include/ostrel2/version.h.in
               ${OSTREL2_GENERATED_INCLUDE_DIR}/ostrel2/version.h @ONLY)
