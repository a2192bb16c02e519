# rtu_add_windows_icon(<target> <svg>): on Windows, the program's icon as its first icon resource,
# IDI_ICON1: the Explorer shows it for the .exe, and Qt gives it to the program's windows, which
# puts it in the taskbar. The .ico is rendered from the same drawing as the Linux icons, in the
# sizes Windows asks for; the 256-pixel picture stays a PNG inside it, as Windows' own icons keep
# it. Without rsvg-convert and icotool (librsvg2-bin, icoutils) the program has no icon.
function(rtu_add_windows_icon target svg)
    if(NOT WIN32)
        return()
    endif()
    find_program(RTU_RSVG_CONVERT rsvg-convert)
    find_program(RTU_ICOTOOL icotool)
    if(NOT RTU_RSVG_CONVERT OR NOT RTU_ICOTOOL)
        message(STATUS "${target}: no icon resource (rsvg-convert or icotool not found)")
        return()
    endif()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    set(render)
    set(small)
    foreach(size 16 24 32 48 64 256)
        list(APPEND render COMMAND ${RTU_RSVG_CONVERT} --width ${size} --height ${size}
             --output ${folder}/${size}.png ${svg})
        if(NOT size EQUAL 256)
            list(APPEND small ${folder}/${size}.png)
        endif()
    endforeach()
    add_custom_command(OUTPUT ${ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        ${render}
        COMMAND ${RTU_ICOTOOL} --create --output ${ico} ${small} --raw=${folder}/256.png
        DEPENDS ${svg}
        COMMENT "Rendering ${target}.ico"
        VERBATIM)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon.rc)
    # Written only when it changes: a newer .rc at each configure would relink the program.
    file(CONFIGURE OUTPUT ${rc} CONTENT "IDI_ICON1 ICON \"${ico}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
    target_sources(${target} PRIVATE ${rc})
endfunction()
