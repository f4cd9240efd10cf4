# The library's source folders, lowest layer first, and their sources: every
# .cpp file of each folder under OSTREL2_ROOT. Shared by the library's own
# build and the fuzzing build, so both compile the same files; folders that
# do not exist yet add nothing.
#
# The order is the layering: an object of one folder may reference symbols
# of its own folder and of folders before it, never of a folder after it
# (tests/abi/check_layers.py enforces it on the built objects). A lower
# folder reaches a higher one only through core's hook table
# (core/hooks_internal.h), which lib/ fills when the library is loaded.
set(OSTREL2_SOURCE_DIRS
  core        # runtime: memory, strings, characters, buffers, dict, hash, list, errors, globals, threads, encodings
  io          # URIs, input and output buffers and back-ends, HTTP client, modules
  regexp      # regular expressions, automata, Unicode predicates
  tree        # document tree, entities, IDs, DTD declaration tables, copies, reconciliation
  valid       # DTD validation
  htmltables  # HTML element and entity tables, auto-close and status queries, HTML documents
  save        # serializers: XML, XHTML and HTML writers
  parser      # parser contexts and inputs, entity loader, XML grammar, DTD reader, push, fragments
  sax2        # the SAX2 handler that builds trees, the default SAX handlers and locator
  catalog     # XML and SGML catalogs
  html        # the HTML parser
  xpath       # XPath, XPointer, patterns, XInclude, canonical XML
  schemas     # XML Schema datatypes and structures
  relaxng     # RELAX NG and Schematron
  stream      # pull reader and streaming writer
  debug       # debug dumps and the shell
  lib         # library initialisation and clean-up: the only folder that names every family
)
set(OSTREL2_SOURCES)
set(OSTREL2_PRESENT_DIRS)
foreach(dir ${OSTREL2_SOURCE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${OSTREL2_ROOT}/${dir}/*.cpp)
  if(dir_sources)
    list(APPEND OSTREL2_PRESENT_DIRS ${dir})
    set(OSTREL2_SOURCES_${dir} ${dir_sources})
    list(APPEND OSTREL2_SOURCES ${dir_sources})
  endif()
endforeach()
