# Programs that run at build time to write sources:
#   figure_gen  - the figure generator (figure/generator/*.cpp)
#   icon_gen    - the icon generator (resources/icon_gen.cpp)
# Natively they are ordinary targets. In a cross build they are built for the
# build machine by a nested native CMake project (cmake/host).
#
# They write their files through qs_output_file (tools/common), the one writer
# of every program here that writes a file; natively the export and snapshot
# tools link the same library.
#
# For each tool this sets QS_<TOOL>           - the command to run
#                        QS_<TOOL>_DEPENDS   - what a custom command depends on
file(GLOB QS_FIGURE_GEN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/figure/generator/*.cpp)
set(QS_ICON_GEN_SOURCES ${PROJECT_SOURCE_DIR}/resources/icon_gen.cpp)

if(NOT CMAKE_CROSSCOMPILING)
  add_executable(figure_gen ${QS_FIGURE_GEN_SOURCES})
  target_link_libraries(figure_gen PRIVATE qs_output_file)
  set(QS_FIGURE_GEN $<TARGET_FILE:figure_gen>)
  set(QS_FIGURE_GEN_DEPENDS figure_gen)
  add_executable(icon_gen ${QS_ICON_GEN_SOURCES})
  target_link_libraries(icon_gen PRIVATE qs_output_file)
  set(QS_ICON_GEN $<TARGET_FILE:icon_gen>)
  set(QS_ICON_GEN_DEPENDS icon_gen)
else()
  include(ExternalProject)
  set(_host_dir ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(qs_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host
    BINARY_DIR ${_host_dir}
    CMAKE_ARGS -DQS_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_host_dir}/figure_gen ${_host_dir}/icon_gen)
  set(QS_FIGURE_GEN ${_host_dir}/figure_gen)
  set(QS_FIGURE_GEN_DEPENDS qs_host_tools ${_host_dir}/figure_gen)
  set(QS_ICON_GEN ${_host_dir}/icon_gen)
  set(QS_ICON_GEN_DEPENDS qs_host_tools ${_host_dir}/icon_gen)
endif()
