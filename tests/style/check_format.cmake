# Runs clang-format --dry-run -Werror over every C and C++ file under
# SOURCE_DIR, except build trees and hidden folders (Git's). Fails, naming the
# files and lines, when any file is not formatted as .clang-format says, and
# when CLANG_FORMAT is missing or not of the major version CLANG_FORMAT_VERSION.
#
#   cmake -DSOURCE_DIR=<tree> -DCLANG_FORMAT=<clang-format> -DCLANG_FORMAT_VERSION=<major>
#         -P check_format.cmake
cmake_minimum_required(VERSION 3.20)  # GLOB_RECURSE does not follow symbolic links

if(NOT CLANG_FORMAT_VERSION)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DCLANG_FORMAT=<clang-format> "
                      "-DCLANG_FORMAT_VERSION=<major> -P check_format.cmake")
endif()
set(wanted clang-format-${CLANG_FORMAT_VERSION})
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "${wanted} is missing: the style check formats with that version only "
                      "(install it with scripts/ensure-deps.sh test, then configure again)")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version RESULT_VARIABLE version_result)
if(NOT version_result EQUAL 0 OR NOT version MATCHES "clang-format version ${CLANG_FORMAT_VERSION}\\.")
  string(STRIP "${version}" version)
  message(FATAL_ERROR "${CLANG_FORMAT} is not ${wanted} (it says: ${version})")
endif()

set(patterns *.c *.h *.cpp *.inc)
# The top-level folders, less build trees (which may hold whole Wine
# prefixes) and hidden ones, are searched; files at the top are checked too.
file(GLOB tops RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(files)
foreach(top ${tops})
  if(top MATCHES "^(build|\\.)")
    continue()
  endif()
  if(IS_DIRECTORY ${SOURCE_DIR}/${top})
    set(globs)
    foreach(pattern ${patterns})
      list(APPEND globs ${SOURCE_DIR}/${top}/${pattern})
    endforeach()
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false ${globs})
    list(FILTER found EXCLUDE REGEX "/build[^/]*/")
    list(APPEND files ${found})
  elseif(top MATCHES "\\.(c|h|cpp|inc)$")
    list(APPEND files ${top})
  endif()
endforeach()
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C or C++ files found under ${SOURCE_DIR}")
endif()

execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result
  ERROR_VARIABLE problems)
if(NOT result EQUAL 0)
  message("${problems}")
  message(FATAL_ERROR "${wanted}: files above differ from .clang-format (checked ${count} files)")
endif()
message(STATUS "${wanted}: ${count} files as .clang-format says")
