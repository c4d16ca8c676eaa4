# Build for web browsers with Debian's emscripten (package emscripten): the
# program becomes one HTML page with its WebAssembly and JavaScript inside.
#
# Emscripten's own CMake platform file does the work; this file finds it and
# uses it as it is.
find_program(QS_EMCC emcc REQUIRED)
get_filename_component(QS_EMCC_REAL "${QS_EMCC}" REALPATH)
get_filename_component(QS_EMSCRIPTEN_ROOT "${QS_EMCC_REAL}" DIRECTORY)
if(NOT EXISTS "${QS_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  # Debian's emcc is a wrapper script; the tree is /usr/share/emscripten.
  set(QS_EMSCRIPTEN_ROOT /usr/share/emscripten)
endif()
include("${QS_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

