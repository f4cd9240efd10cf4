# UTF-8 is decoded in one place, core/utf8_internal.h (through
# core/chars_internal.h): outside core, no source may take a lead byte or
# continuation bytes apart by hand. Fails listing each line that does.
#
#   cmake -DSOURCE_DIR=<root> -P check_no_utf8_decoders.cmake
#
# What counts as decoding by hand:
#   - a lead byte classified by its top bits: (c & 0xE0) == 0xC0,
#     (c & 0xF0) == 0xE0, (c & 0xF8) == 0xF0 (or !=);
#   - a lead byte classified by range: c < 0xE0, c < 0xF0, c < 0xF8,
#     c >= 0xC2, c <= 0xF4 and the like;
#   - continuation bits gathered: "& 0x3F" on a line that also shifts by 6.
# Allowed: nothing yet. Add "file:line-text" entries to ALLOWED only for
# code that does something else and only looks alike.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(ALLOWED "")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.inc")
set(hex_lead "0[xX]([cC][0-2]|[eE]0|[fF][0458])")
set(patterns
  "&[ ]*0[xX]([eE]0|[fF]0|[fF]8)[ ]*\\)[ ]*[!=]=[ ]*0[xX]([cC]0|[eE]0|[fF]0)"
  "[<>]=?[ ]*${hex_lead}([^0-9a-fA-F]|$)"
  "&[ ]*0[xX]3[fF].*<<[ ]*6|<<[ ]*6.*&[ ]*0[xX]3[fF]")
set(found "")
foreach(rel IN LISTS sources)
  # The library's sources only: core holds the decoder; tests, benchmarks,
  # fuzzers, examples, tools and build folders are not the library.
  if(rel MATCHES "^(core|tests|bench|fuzz|examples|tools|include|cmake|scripts|build[^/]*)/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${rel}" lines ENCODING UTF-8)
  # (A line with a semicolon comes as several entries: each is matched.)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    foreach(p IN LISTS patterns)
      if(code MATCHES "${p}")
        string(STRIP "${line}" text)
        if(NOT "${rel}:${text}" IN_LIST ALLOWED)
          list(APPEND found "${rel}: ${text}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "UTF-8 decoded by hand outside core "
    "(use ostrel2::chars::decodeUtf8 from core/chars_internal.h):\n  ${shown}")
endif()
message(STATUS "no UTF-8 decoding outside core")
