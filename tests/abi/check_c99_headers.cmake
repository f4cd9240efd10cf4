# Compiles every public header on its own as strict C99: those of the source
# tree (INCLUDE_DIR) and those the build generates (GENERATED_INCLUDE_DIR).
file(GLOB headers ${INCLUDE_DIR}/ostrel2/*.h ${GENERATED_INCLUDE_DIR}/ostrel2/*.h)
file(MAKE_DIRECTORY ${OUT_DIR})
set(failed "")
foreach(h ${headers})
  get_filename_component(name ${h} NAME_WE)
  set(src ${OUT_DIR}/${name}.c)
  file(WRITE ${src} "#include <ostrel2/${name}.h>\n#include <ostrel2/${name}.h>\nint main(void) { return 0; }\n")
  execute_process(
    COMMAND ${CC} -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -I${INCLUDE_DIR} -I${GENERATED_INCLUDE_DIR} ${src}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message("${name}.h does not compile as C99:\n${out}${err}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "headers failing: ${failed}")
endif()
list(LENGTH headers count)
message("${count} headers compile as C99")
