# The same sources give the same bytes wherever and whenever they are built:
# the build folder's path is written as "." in debug information and in
# __FILE__, and the Windows linker writes no link time into the program's
# header. (Times that tools do write come from SOURCE_DATE_EPOCH, which the
# build scripts take from debian/changelog.)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
