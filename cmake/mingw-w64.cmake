# Cross-build for 64-bit Windows with Debian's mingw-w64, posix-thread flavour (std::thread and
# friends work).
#
# Without Qt the executables are linked statically, so they need no mingw runtime DLLs under Wine
# or on a Windows machine. With -DRTU_QT_WINDOWS=<folder> (a Qt for mingw as
# scripts/build-qt-windows makes it) they link dynamically instead: the Qt DLLs load the mingw
# runtime DLLs, and a program must share that one C++ runtime with them. (Only the CMake variable
# counts: an RTU_QT_WINDOWS in the environment, as the scripts take it, leaves a Qt-free build as
# it is.)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RTU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RTU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RTU_MINGW_TRIPLE}-windres)

# try_compile projects read this file again and must see the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RTU_QT_WINDOWS)

# A cross toolchain finds packages only under its roots: the Qt folder must be one of them.
set(CMAKE_FIND_ROOT_PATH /usr/${RTU_MINGW_TRIPLE} ${RTU_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT RTU_QT_WINDOWS)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
