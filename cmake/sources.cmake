# The library's sources: every .cpp file of the subsystem folders under
# OSTREL2_ROOT. Shared by the library's own build and the fuzzing build, so
# both compile the same files; folders that do not exist yet add nothing.
set(OSTREL2_SOURCE_DIRS core io regexp tree parser html xpath stream relaxng schemas debug)
set(OSTREL2_SOURCES)
foreach(dir ${OSTREL2_SOURCE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${OSTREL2_ROOT}/${dir}/*.cpp)
  list(APPEND OSTREL2_SOURCES ${dir_sources})
endforeach()
