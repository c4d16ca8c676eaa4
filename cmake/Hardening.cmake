# Hardened Linux builds: the Release and RelWithDebInfo programs get what
# Debian's `dpkg-buildflags` gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all:
#
#   -fstack-protector-strong   canaries in functions with local arrays
#   -D_FORTIFY_SOURCE=3        checked string and memory calls (2 with
#                              compilers before GCC 12 / Clang 9)
#   -fstack-clash-protection   large stack frames probed page by page
#   -fcf-protection            Intel CET landing pads (x86 only)
#   -mbranch-protection=standard  BTI and PAC (arm64 only)
#   -fPIE / -pie               position-independent programs (full ASLR)
#   -Wl,-z,relro -Wl,-z,now    relocations read-only after start-up
#   -Wformat -Werror=format-security
#
# They are written here rather than read from dpkg-buildflags at configure
# time: the `build` packages do not include dpkg-dev, a build must not change
# with what happens to be installed, and the flags are the same on every
# Debian release we build on. Debug builds (the `debug` preset with its
# sanitizers) are left alone: _FORTIFY_SOURCE needs optimisation, and the
# sanitizers bring checks of their own.
#
# QUELLSPAN_HARDENING=OFF leaves them out (scripts/bench.sh --unhardened
# builds such a viewer to measure what they cost).
option(QUELLSPAN_HARDENING "Release builds on Linux with Debian's hardening flags" ON)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT QUELLSPAN_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(qs_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "QS_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    list(APPEND qs_hardening_compile ${flag})
  endif()
endforeach()

# Level 3 also checks calls whose sizes are known only at run time; glibc
# treats it as 2 where its headers or the compiler cannot do more. A level
# set by the toolchain itself (some distributions' compilers) is replaced,
# not redefined.
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
  set(qs_fortify_level 3)
else()
  set(qs_fortify_level 2)
endif()
list(APPEND qs_hardening_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${qs_fortify_level})

set(qs_hardened_configs Release,RelWithDebInfo)
add_compile_options("$<$<CONFIG:${qs_hardened_configs}>:${qs_hardening_compile}>")
add_link_options("$<$<CONFIG:${qs_hardened_configs}>:LINKER:-z,relro;LINKER:-z,now>")

# Position-independent code everywhere and PIE programs (CMake adds -fPIE and
# -pie once the check below has passed).
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
