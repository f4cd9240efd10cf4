# Stages an install of the built library with DESTDIR into WORK_DIR/stage and
# checks it as a user outside the tree would meet it:
#   - the staged tree holds exactly the public headers, the library with its
#     soname and development links, ostrel2.pc and the CMake package files;
#   - the CMake package's version file accepts the same major version only;
#   - a C program built through pkg-config and a CMake project built through
#     find_package(ostrel2), both against the staged copy only, run and load
#     the staged library;
#   - the Python module, when built, lies in its folder, finds the staged
#     library through its own run path and imports in a fresh interpreter;
#   - an install with another --prefix gets a pkg-config file of that prefix.
# Nothing is rebuilt: the install step copies what the build produced.
#
# Input (all required): BUILD_DIR, SOURCE_DIR, GENERATED_INCLUDE_DIR (where
# the build writes its generated headers), WORK_DIR, PREFIX, LIBDIR and
# INCLUDEDIR (as configured), FULL_LIBDIR, FULL_INCLUDEDIR, VERSION,
# BUILD_TYPE, C_COMPILER, GENERATOR, PKG_CONFIG, READELF; SANITIZE (ON/OFF)
# adds the build's sanitizer flags to the consumers. With PYTHON_MODULE (the
# module's file name): PYTHON_MODULE_DIR (its full install folder), PYTHON
# (the interpreter) and, in a sanitizer build, PYTHON_PRELOAD (the sanitizer
# runtime the interpreter needs preloaded).
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR GENERATED_INCLUDE_DIR WORK_DIR PREFIX LIBDIR INCLUDEDIR
            FULL_LIBDIR FULL_INCLUDEDIR VERSION BUILD_TYPE C_COMPILER GENERATOR READELF)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_install.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed to check the installed ostrel2.pc "
                      "(scripts/setup.sh installs pkgconf)")
endif()

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ "${VERSION}")
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})

set(stage ${WORK_DIR}/stage)
set(staged_libdir ${stage}${FULL_LIBDIR})
set(staged_includedir ${stage}${FULL_INCLUDEDIR})
set(staged_package_dir ${staged_libdir}/cmake/ostrel2)
set(library_file libostrel22.so.${VERSION})

set(consumer_flags "")
if(SANITIZE)
  set(consumer_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
endif()

# Runs a command; stops the test with its output when it fails.
function(run what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# ---- stage the install ------------------------------------------------------
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("the staged install" ${CMAKE_COMMAND} -E env DESTDIR=${stage}
    ${CMAKE_COMMAND} --install ${BUILD_DIR})

# ---- exactly the expected files ---------------------------------------------
string(TOLOWER "${BUILD_TYPE}" build_type_lower)
set(expected
  ${FULL_LIBDIR}/libostrel22.so
  ${FULL_LIBDIR}/libostrel22.so.${major}
  ${FULL_LIBDIR}/${library_file}
  ${FULL_LIBDIR}/pkgconfig/ostrel2.pc
  ${FULL_LIBDIR}/cmake/ostrel2/ostrel2Config.cmake
  ${FULL_LIBDIR}/cmake/ostrel2/ostrel2ConfigVersion.cmake
  ${FULL_LIBDIR}/cmake/ostrel2/ostrel2Targets.cmake
  ${FULL_LIBDIR}/cmake/ostrel2/ostrel2Targets-${build_type_lower}.cmake)
# Public headers: those of include/ostrel2/ and the generated version header,
# each installed unchanged.
file(GLOB source_headers ${SOURCE_DIR}/include/ostrel2/*.h)
list(APPEND source_headers ${GENERATED_INCLUDE_DIR}/ostrel2/version.h)
foreach(h ${source_headers})
  get_filename_component(name ${h} NAME)
  list(APPEND expected ${FULL_INCLUDEDIR}/ostrel2/${name})
  if(EXISTS ${staged_includedir}/ostrel2/${name})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                            ${h} ${staged_includedir}/ostrel2/${name}
                    RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "installed ${name} differs from ${h}")
    endif()
  endif()
endforeach()
if(PYTHON_MODULE)
  list(APPEND expected ${PYTHON_MODULE_DIR}/${PYTHON_MODULE})
endif()
list(TRANSFORM expected REPLACE "^/" "")
list(SORT expected)

file(GLOB_RECURSE staged RELATIVE ${stage} LIST_DIRECTORIES false ${stage}/*)
list(SORT staged)
if(NOT staged STREQUAL expected)
  set(extra ${staged})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${staged} "")
  string(REPLACE ";" "\n  " extra "${extra}")
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "the staged install differs from the expected files\n"
                      "installed but not expected:\n  ${extra}\n"
                      "expected but not installed:\n  ${missing}")
endif()

# The development link and the soname link lead to the real file.
foreach(link_pair "libostrel22.so:libostrel22.so.${major}"
                  "libostrel22.so.${major}:${library_file}")
  string(REPLACE ":" ";" link_pair "${link_pair}")
  list(GET link_pair 0 link)
  list(GET link_pair 1 target)
  if(NOT IS_SYMLINK ${staged_libdir}/${link})
    message(FATAL_ERROR "${link} is not a symbolic link")
  endif()
  file(READ_SYMLINK ${staged_libdir}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${link} points to ${points_to}, not ${target}")
  endif()
endforeach()

# The soname, and no run path into the build folder.
run("readelf" ${READELF} -d ${staged_libdir}/${library_file})
if(NOT run_output MATCHES "\\(SONAME\\)[^\n]*\\[libostrel22\\.so\\.${major}\\]")
  message(FATAL_ERROR "the installed library's soname is not libostrel22.so.${major}:\n${run_output}")
endif()
if(run_output MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
  message(FATAL_ERROR "the installed library keeps a run path: ${CMAKE_MATCH_0}")
endif()

# ---- the Python module ------------------------------------------------------
# It needs the library and the C and C++ runtimes only (the interpreter gives
# the Python symbols), and its run path leads from its own folder to the
# library's: nothing points into the build folder.
if(PYTHON_MODULE)
  set(staged_module ${stage}${PYTHON_MODULE_DIR}/${PYTHON_MODULE})
  file(REAL_PATH ${staged_libdir}/${library_file} staged_library)
  run("readelf on the module" ${READELF} -d ${staged_module})
  if(run_output MATCHES "\\(NEEDED\\)[^\n]*\\[libpython")
    message(FATAL_ERROR "the installed module links libpython:\n${run_output}")
  endif()
  if(NOT run_output MATCHES "\\(NEEDED\\)[^\n]*\\[libostrel22\\.so\\.${major}\\]")
    message(FATAL_ERROR "the installed module does not link libostrel22.so.${major}:\n${run_output}")
  endif()
  if(NOT run_output MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*\\[([^]\n]*)\\]")
    message(FATAL_ERROR "the installed module has no run path:\n${run_output}")
  endif()
  set(module_run_path "${CMAKE_MATCH_2}")
  file(RELATIVE_PATH want_relative ${PYTHON_MODULE_DIR} ${FULL_LIBDIR})
  if(NOT module_run_path STREQUAL "$ORIGIN/${want_relative}")
    message(FATAL_ERROR "the installed module's run path is ${module_run_path}, "
                        "not $ORIGIN/${want_relative}")
  endif()

  # A fresh interpreter imports it from the stage alone, and the module
  # brings the staged library with it.
  set(import_env --unset=LD_LIBRARY_PATH PYTHONPATH=${stage}${PYTHON_MODULE_DIR}
                 PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1)
  if(SANITIZE)
    list(APPEND import_env LD_PRELOAD=${PYTHON_PRELOAD} ASAN_OPTIONS=detect_leaks=0)
  endif()
  run("importing the staged module" ${CMAKE_COMMAND} -E env ${import_env}
      ${PYTHON} -c "import ostrel2mod\nprint('module:', ostrel2mod.__file__)\nn = ostrel2mod.xmlNewNode('staged')\nprint('node:', ostrel2mod.type(n), ostrel2mod.name(n))\nprint('library:', [l.split()[5] for l in open('/proc/self/maps') if 'libostrel22' in l][0])\n")
  if(NOT run_output MATCHES "module: ([^\n]*)\n")
    message(FATAL_ERROR "the import did not say which module it loaded:\n${run_output}")
  endif()
  file(REAL_PATH ${CMAKE_MATCH_1} loaded_module)
  file(REAL_PATH ${staged_module} staged_module_real)
  if(NOT loaded_module STREQUAL staged_module_real)
    message(FATAL_ERROR "the import loaded ${loaded_module}, not the staged ${staged_module_real}")
  endif()
  if(NOT run_output MATCHES "node: element staged\n")
    message(FATAL_ERROR "the staged module does not work:\n${run_output}")
  endif()
  if(NOT run_output MATCHES "library: ([^\n]*)\n")
    message(FATAL_ERROR "the import did not say which library it loaded:\n${run_output}")
  endif()
  file(REAL_PATH ${CMAKE_MATCH_1} loaded)
  if(NOT loaded STREQUAL staged_library)
    message(FATAL_ERROR "the staged module loaded ${loaded}, not the staged ${staged_library}")
  endif()
endif()

# ---- the CMake package's version rule ---------------------------------------
# Same major version, not newer than the library: compatible; the exact
# version is exact; another major version or a newer minor is refused.
math(EXPR older_major "${major} - 1")
math(EXPR newer_major "${major} + 1")
math(EXPR newer_minor "${minor} + 1")
set(CMAKE_SIZEOF_VOID_P 8)
foreach(case "${VERSION}:TRUE:TRUE" "${major}.${minor}:TRUE:FALSE" "${major}.0:TRUE:FALSE"
             "${major}.${newer_minor}:FALSE:FALSE" "${newer_major}.0:FALSE:FALSE"
             "${older_major}.0:FALSE:FALSE")
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 PACKAGE_FIND_VERSION)
  list(GET case 1 want_compatible)
  list(GET case 2 want_exact)
  string(REPLACE "." ";" parts "${PACKAGE_FIND_VERSION}")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  unset(PACKAGE_VERSION_COMPATIBLE)
  unset(PACKAGE_VERSION_EXACT)
  include(${staged_package_dir}/ostrel2ConfigVersion.cmake)
  if(NOT PACKAGE_VERSION STREQUAL VERSION)
    message(FATAL_ERROR "the package reports version ${PACKAGE_VERSION}, not ${VERSION}")
  endif()
  set(compatible FALSE)
  set(exact FALSE)
  if(PACKAGE_VERSION_COMPATIBLE)
    set(compatible TRUE)
  endif()
  if(PACKAGE_VERSION_EXACT)
    set(exact TRUE)
  endif()
  if(NOT compatible STREQUAL want_compatible OR NOT exact STREQUAL want_exact)
    message(FATAL_ERROR "asking for ${PACKAGE_FIND_VERSION}: compatible ${compatible}, "
                        "exact ${exact}; expected ${want_compatible} and ${want_exact}")
  endif()
endforeach()

# ---- the consumers ----------------------------------------------------------
# Runs a consumer and checks that it loaded the staged library.
file(REAL_PATH ${staged_libdir}/${library_file} staged_library)
function(run_consumer what program)
  run("${what}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${staged_libdir} ${program})
  if(NOT run_output MATCHES "library: ([^\n]*)\n")
    message(FATAL_ERROR "${what} did not say which library it loaded:\n${run_output}")
  endif()
  file(REAL_PATH ${CMAKE_MATCH_1} loaded)
  if(NOT loaded STREQUAL staged_library)
    message(FATAL_ERROR "${what} loaded ${loaded}, not the staged ${staged_library}")
  endif()
  if(NOT run_output MATCHES "version: ${VERSION}\n")
    message(FATAL_ERROR "${what} was built against other headers:\n${run_output}")
  endif()
endfunction()

# A C program through pkg-config, which sees only the staged tree: the .pc
# file names the configured prefix, and the sysroot maps it into the stage.
set(ENV{PKG_CONFIG_LIBDIR} ${staged_libdir}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${stage})
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
unset(ENV{PKG_CONFIG_PATH})
run("pkg-config --modversion" ${PKG_CONFIG} --modversion ostrel2)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "ostrel2.pc gives version ${pc_version}, not ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs ostrel2)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
if(NOT "-I${staged_includedir}" IN_LIST pc_flags OR NOT "-L${staged_libdir}" IN_LIST pc_flags
   OR NOT "-lostrel22" IN_LIST pc_flags)
  message(FATAL_ERROR "pkg-config gives '${pc_flags}', not the staged folders and -lostrel22")
endif()
set(pc_program ${WORK_DIR}/pkgconfig_consumer)
run("building the pkg-config consumer" ${C_COMPILER} -std=c99 -Wall -Wextra -Werror
    ${consumer_flags} ${CMAKE_CURRENT_LIST_DIR}/consumer.c ${pc_flags} -ldl -o ${pc_program})
run_consumer("the pkg-config consumer" ${pc_program})

# A CMake project through find_package, with the stage as its only hint and
# the package registries left out.
set(cm_build ${WORK_DIR}/cmake_consumer)
string(REPLACE ";" " " consumer_flags_string "${consumer_flags}")
run("configuring the CMake consumer" ${CMAKE_COMMAND}
    -S ${CMAKE_CURRENT_LIST_DIR}/cmake_consumer -B ${cm_build} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_C_FLAGS=${consumer_flags_string}"
    "-DCMAKE_EXE_LINKER_FLAGS=${consumer_flags_string}"
    -DCMAKE_PREFIX_PATH=${stage}${PREFIX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    -DOSTREL2_WANTED_VERSION=${major}.${minor})
file(STRINGS ${cm_build}/CMakeCache.txt package_dir_line REGEX "^ostrel2_DIR:")
string(REGEX REPLACE "^ostrel2_DIR:[A-Z]+=" "" package_dir "${package_dir_line}")
file(REAL_PATH "${package_dir}" package_dir)
file(REAL_PATH ${staged_package_dir} staged_package_real)
if(NOT package_dir STREQUAL staged_package_real)
  message(FATAL_ERROR "find_package used ${package_dir}, not the staged ${staged_package_real}")
endif()
run("building the CMake consumer" ${CMAKE_COMMAND} --build ${cm_build})
run_consumer("the CMake consumer" ${cm_build}/cmake_consumer)

# ---- a prefix given at install time -----------------------------------------
# `cmake --install --prefix` moves everything, the pkg-config file's prefix
# too (the CMake package finds its folders from where it lies).
if(NOT IS_ABSOLUTE "${LIBDIR}" AND NOT IS_ABSOLUTE "${INCLUDEDIR}")
  set(moved ${WORK_DIR}/moved)
  run("the install with --prefix" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${moved})
  set(ENV{PKG_CONFIG_LIBDIR} ${moved}/${LIBDIR}/pkgconfig)
  unset(ENV{PKG_CONFIG_SYSROOT_DIR})
  run("pkg-config on the moved install" ${PKG_CONFIG} --cflags --libs ostrel2)
  string(STRIP "${run_output}" moved_flags)
  if(NOT moved_flags STREQUAL "-I${moved}/${INCLUDEDIR} -L${moved}/${LIBDIR} -lostrel22")
    message(FATAL_ERROR "pkg-config on the install under ${moved} gives '${moved_flags}'")
  endif()
  if(NOT EXISTS ${moved}/${INCLUDEDIR}/ostrel2/ostrel2.h OR NOT EXISTS ${moved}/${LIBDIR}/${library_file})
    message(FATAL_ERROR "the install with --prefix put no headers or library under ${moved}")
  endif()
endif()

if(PYTHON_MODULE)
  message("staged install checked: ${VERSION} under ${PREFIX}, both consumers ran, "
          "the Python module imported")
else()
  message("staged install checked: ${VERSION} under ${PREFIX}, both consumers ran")
endif()
