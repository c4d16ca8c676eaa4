# Cross build of the Windows program with Debian's mingw-w64 (package
# mingw-w64): 64-bit, the win32 thread model of x86_64-w64-mingw32-g++.
#
# The program links the C and C++ runtimes statically, so quellspan.exe
# imports only system DLLs (KERNEL32, USER32, GDI32, OPENGL32, msvcrt).
# The GUI subsystem (-mwindows) comes with add_executable(... WIN32 ...).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QS_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QS_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QS_MINGW_PREFIX}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs (the host
# tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
