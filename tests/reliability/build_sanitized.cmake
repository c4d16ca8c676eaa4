# Configures (once) and builds the viewer with the debug preset's sanitizer
# flags in BINARY_DIR. Run with cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P.
if(NOT SOURCE_DIR OR NOT BINARY_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source> -DBINARY_DIR=<build> -P build_sanitized.cmake")
endif()
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset debug -B ${BINARY_DIR} -DBUILD_TESTING=OFF
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the debug preset in ${BINARY_DIR} failed")
  endif()
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target quellspan -j ${cores}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the sanitized viewer in ${BINARY_DIR} failed")
endif()
if(NOT EXISTS ${BINARY_DIR}/app/quellspan)
  message(FATAL_ERROR "no ${BINARY_DIR}/app/quellspan after the build")
endif()
