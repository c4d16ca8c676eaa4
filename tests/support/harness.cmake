# qs_harness: child processes, a private Xvfb and an X client that reads
# windows and pixels and makes input through XTEST, and (in a build with the
# Wayland driver) a private headless sway read through swaymsg and grim with
# input through swaymsg and wtype, and a private headless weston read through
# its screenshooter; and Orca, the screen reader, with what it said
# (orca_session.py, which the browser tests run too).
# The tests drive the programs with it, and so does the benchmark
# (tools/bench), which is why it is made apart from the tests.
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
  message(FATAL_ERROR "the test harness needs the XTEST headers (libxtst-dev)")
endif()

add_library(qs_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_process.h
  ${CMAKE_CURRENT_LIST_DIR}/wait.h
  ${CMAKE_CURRENT_LIST_DIR}/x_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_display.h
  ${CMAKE_CURRENT_LIST_DIR}/orca_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orca_session.h)
target_include_directories(qs_harness PUBLIC ${PROJECT_SOURCE_DIR})
# Debian's own python3, whatever python3 comes first in PATH (as Orca's).
find_program(QS_HARNESS_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
target_compile_definitions(qs_harness PRIVATE
  QS_PYTHON="${QS_HARNESS_PYTHON}"
  QS_ORCA_SESSION="${CMAKE_CURRENT_LIST_DIR}/orca_session.py")
target_link_libraries(qs_harness PUBLIC X11::X11 X11::Xtst)
if(QUELLSPAN_WAYLAND)
  target_sources(qs_harness PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sway_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sway_session.h
    ${CMAKE_CURRENT_LIST_DIR}/weston_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/weston_session.h)
  find_package(PNG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QS_HARNESS_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
  target_link_libraries(qs_harness PUBLIC PkgConfig::QS_HARNESS_WAYLAND PNG::PNG)
endif()
