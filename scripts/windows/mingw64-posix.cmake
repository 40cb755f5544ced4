# Cross-compiling for 64-bit Windows with Debian's MinGW-w64. The -posix compilers are called by
# name: the default x86_64-w64-mingw32-g++ is the win32-threads variant, which has no std::thread,
# std::mutex or std::future.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_AR     /usr/bin/x86_64-w64-mingw32-gcc-ar-posix     CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries come only from the MinGW sysroot and the prefix of the cross-built dependencies
# (MPC_WIN_DEPS in the environment), never from the host's /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{MPC_WIN_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{MPC_WIN_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and try_run go through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
