# rtu_gcrypt: libgcrypt, for the SHA-256 of plan files. Debian ships it for the build machine
# (libgcrypt20-dev) and for mingw-w64 (libgcrypt-mingw-w64-dev, with libgpg-error); the
# mingw build of the check program links it statically like everything else. Include this
# wherever a target links it; the target is made once.
include_guard(GLOBAL)

find_path(RTU_GCRYPT_INCLUDE_DIR gcrypt.h)
find_library(RTU_GCRYPT_LIBRARY NAMES gcrypt)
if(NOT RTU_GCRYPT_INCLUDE_DIR OR NOT RTU_GCRYPT_LIBRARY)
    message(FATAL_ERROR "libgcrypt not found: install libgcrypt20-dev (for a mingw-w64 build, "
                        "libgcrypt-mingw-w64-dev); scripts/lib.sh lists it")
endif()

add_library(rtu_gcrypt INTERFACE)
target_include_directories(rtu_gcrypt SYSTEM INTERFACE ${RTU_GCRYPT_INCLUDE_DIR})
if(MINGW)
    # By name, so that a -static link takes the archives (libgpg-error's needs Winsock) and a
    # dynamic one the DLLs, which scripts/package-windows then ships.
    target_link_libraries(rtu_gcrypt INTERFACE gcrypt gpg-error ws2_32)
else()
    target_link_libraries(rtu_gcrypt INTERFACE ${RTU_GCRYPT_LIBRARY})
endif()
