# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads)
# and runs the results under Wine. SX_WINDOWS_DEPS (cache variable or
# environment) names the prefix scripts/windows-deps fills with the static
# libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

if(NOT SX_WINDOWS_DEPS AND DEFINED ENV{SX_WINDOWS_DEPS})
  set(SX_WINDOWS_DEPS "$ENV{SX_WINDOWS_DEPS}")
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SX_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS TRUE)
if(SX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${SX_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Everything links statically (the C++ runtime and winpthreads included), so
# a program runs from any folder without DLLs beside it. The static libraries'
# own system dependencies (Winsock, CryptoAPI, ...) end every link line.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_LIBRARIES_INIT
      "-lws2_32 -liphlpapi -lcrypt32 -lbcrypt -ladvapi32 -luser32 -lgdi32")
endforeach()
