# REDAT.COM for DOS on an 80386 or later, with the host's g++ in its -m16
# mode: 32-bit code that runs in real mode (needs the 32-bit headers of
# g++-multilib).  The build makes build-dos/REDAT.COM and nothing else: no
# tests and no host layer, which need a C++ runtime that DOS does not have.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(REDAT_DOS_REAL ON CACHE BOOL "Build REDAT.COM for DOS" FORCE)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(CMAKE_OBJCOPY NAMES objcopy REQUIRED)
# No runtime to link a test program with: the compiler is checked by a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-pic -fno-stack-protector -ffunction-sections -fdata-sections -mregparm=3 \
-mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-threadsafe-statics -fno-use-cxa-atexit")
# Every build type is built for size: the image must stay within 32 KB.
# (Set in the cache, since the compiler's defaults would add -O2 after -Oz.)
set(CMAKE_CXX_FLAGS_DEBUG "-Oz -g" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Oz -g -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--build-id=none -Wl,--no-warn-rwx-segments")
