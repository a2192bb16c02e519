# The Debian package: every program's install rules plus the documents Debian asks for, packed
# by CPack (`cpack -G DEB` in the build folder; scripts/package does it). The version is the
# project's; the shared-library dependencies come from the binaries through dpkg-shlibdeps.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(RTU_PACKAGE_NAME ktw5093-rtutest)
set(RTU_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${RTU_PACKAGE_NAME})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${RTU_PACKAGE_DOCDIR})
if(UNIX AND NOT CMAKE_CROSSCOMPILING AND RTU_GZIP)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog}
        COMMAND ${RTU_GZIP} -9nf ${changelog}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
        VERBATIM)
    add_custom_target(package-changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${RTU_PACKAGE_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RTU_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KTW5093 test tool developers <ktw5093-rtutest@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test tool for the KTW5093 remote I/O module")
# Debian's control file wants the long description in lines of under 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A desktop tool for the KTW5093 Modbus RTU remote I/O module on a serial\n"
    "line: it reads the eight analog inputs, four digital inputs and four\n"
    "relays once or every 500 ms, switches the relays, and shows the values in\n"
    "a list, on dial gauges and LEDs, and in a time-stamped hex traffic log.\n"
    "The package also holds ktw5093-sim, a virtual module on a\n"
    "pseudo-terminal, and the ktw5093-check program, which checks a module\n"
    "from a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees the linked libraries only. Qt loads its platform plugin (xcb, wayland) at
# run time, and the window's Chinese texts need a CJK font; Qt's own dialog buttons in the
# station are Chinese with Qt's translations (English without them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
