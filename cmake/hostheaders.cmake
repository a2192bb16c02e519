# Header-only libraries taken from the build machine's Debian packages (toml++, CLI11). A cross
# build must not see the rest of the host's /usr/include (glibc's headers would shadow mingw's),
# so there each package's folder is linked alone into a folder of the build tree.
function(rtu_host_header_library target folder probe)
    find_path(${target}_INCLUDE_DIR ${folder}/${probe} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
              NO_DEFAULT_PATH)
    if(NOT ${target}_INCLUDE_DIR)
        message(FATAL_ERROR "${folder}/${probe} not found: install its Debian package "
                            "(scripts/lib.sh lists it)")
    endif()
    add_library(${target} INTERFACE)
    if(CMAKE_CROSSCOMPILING)
        set(dir ${CMAKE_BINARY_DIR}/host-headers/${target})
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${${target}_INCLUDE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
        target_include_directories(${target} SYSTEM INTERFACE ${dir})
    endif()
endfunction()
