# rtu_install_desktop_entry(<file.desktop> [ICON_SVG <svg>] [ICON_PNGS <png>...])
#
# Installs a program's menu entry and, when given, its icon into the hicolor theme under the SVG's
# file name: the SVG as the scalable icon, each PNG "<name>-<size>.png" as <size>x<size>.
# Programs that share an icon name it in their entry and pass no icon files.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(rtu_install_desktop_entry desktop_file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ICON_SVG" "ICON_PNGS")
    install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    if(NOT arg_ICON_SVG)
        return()
    endif()
    set(theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    get_filename_component(icon_name ${arg_ICON_SVG} NAME_WE)
    install(FILES ${arg_ICON_SVG} DESTINATION ${theme}/scalable/apps)
    foreach(png IN LISTS arg_ICON_PNGS)
        if(NOT png MATCHES "-([0-9]+)\\.png$")
            message(FATAL_ERROR "${png}: icon PNGs are named <name>-<size>.png")
        endif()
        set(size ${CMAKE_MATCH_1})
        install(FILES ${png} DESTINATION ${theme}/${size}x${size}/apps RENAME ${icon_name}.png)
    endforeach()
endfunction()
