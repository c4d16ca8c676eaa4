# Runs clang-format --dry-run -Werror over every C and C++ file under
# SOURCE_DIR, except build trees and Git's own folder. Fails, naming the files
# and lines, when any file is not formatted as .clang-format says.
#
#   cmake -DSOURCE_DIR=<tree> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
     ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.inc)
list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
list(FILTER files EXCLUDE REGEX "/build[^/]*/")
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
  message(FATAL_ERROR "clang-format: files above differ from .clang-format (checked ${count} files)")
endif()
message(STATUS "clang-format: ${count} files as .clang-format says")
