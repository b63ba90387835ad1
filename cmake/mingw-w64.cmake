# Cross-compiling for 64-bit Windows with Debian's mingw-w64.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTARNOVID_WIN_DEPS=PREFIX ...
#
# PREFIX holds the libraries cross-built by scripts/windows-deps. The compilers are named
# with their -posix suffix on purpose: Debian's default alternative is the win32 thread
# model, in which gcc 12's <mutex> and <thread> have no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again without the cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNOVID_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(TARNOVID_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TARNOVID_WIN_DEPS})
  # pkg-config sees the cross-built libraries only, never the host's .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} ${TARNOVID_WIN_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static programs: they need no DLL of the compiler (libstdc++, libgcc, winpthread)
# beside them, only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
