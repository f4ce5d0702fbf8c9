# vk.exe and the Windows test programs with Debian's mingw-w64, the
# variant with POSIX threads (std::thread and std::mutex for the cipher
# workers): cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Linked statically (libgcc, libstdc++, winpthread), so that vk.exe needs
# no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GoogleTest from Debian's sources, as no Windows build of it is installed.
set(VK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
# ctest runs the Windows test programs under wine (WINEPREFIX and WINEDEBUG
# from the caller: .ci/run keeps the prefix inside the build folder).
find_program(VK_WINE wine)
if(VK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VK_WINE})
endif()
