# rtu_add_manpage(<target> [DESCRIPTION <one line>])
#
# Writes the program's manual page from its --help with help2man once the program is built, and
# installs it gzipped with -9n (no file name or time inside, so a rebuild gives the same bytes).
# Programs that answer --help without a display (the window does) work; a cross build cannot run
# its programs, so it gets no pages, and neither does a machine without help2man.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(RTU_HELP2MAN help2man)
find_program(RTU_GZIP gzip)

function(rtu_add_manpage target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
    if(CMAKE_CROSSCOMPILING OR NOT UNIX)
        return()
    endif()
    if(NOT RTU_HELP2MAN OR NOT RTU_GZIP)
        message(STATUS "No manual page for ${target}: help2man or gzip is missing")
        return()
    endif()
    set(name_option)
    if(arg_DESCRIPTION)
        set(name_option --name=${arg_DESCRIPTION})
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
    # --version-string: the programs have no --version; the package's version is the project's.
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
                ${RTU_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                ${name_option} --output=${page} $<TARGET_FILE:${target}>
        COMMAND ${RTU_GZIP} -9nf ${page}
        DEPENDS ${target}
        COMMENT "Manual page of ${target}"
        VERBATIM)
    add_custom_target(${target}-manpage ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
