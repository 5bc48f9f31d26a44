# Cross build for 64-bit Windows with Debian's MinGW-w64 (packages g++-mingw-w64-x86-64-posix and
# binutils-mingw-w64-x86-64):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DVEZEDIRI_WINDOW=OFF -DVEZEDIRI_SQLITE_SOURCE=<folder with sqlite3.c>
# The "-posix" compilers are named on purpose: the plain names are the win32-threads variant, whose
# standard library has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VZ_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VZ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VZ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VZ_MINGW}-windres)
set(CMAKE_AR ${VZ_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VZ_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${VZ_MINGW}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VZ_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and the threads library linked in: the .exe runs on a machine that has neither.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
