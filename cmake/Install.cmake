# Installation as a Linux desktop program: binaries in bin/, the plug-in host in lib/dabrion/, the
# shipped data in share/dabrion/, desktop entries, icons, AppStream metadata, man pages, bash
# completion; `make package` builds a .deb of it.
include(GNUInstallDirs)

string(TIMESTAMP DABRION_RELEASE_DATE "%Y-%m-%d" UTC)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS dabrion dabrion-cli corvil_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS dabrion-plugin-host RUNTIME DESTINATION lib/dabrion)
install(TARGETS example_plugin LIBRARY DESTINATION lib/dabrion/plugins)

# The seed of the user's data folder (with the demo database), Template.lst and the class
# generator's configuration templates, as the build folder has them beside the binaries.
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dabrion/data)
install(FILES ${PROJECT_SOURCE_DIR}/data/program/Template.lst DESTINATION ${CMAKE_INSTALL_DATADIR}/dabrion)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/program/Configuration_Templates
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dabrion)

install(FILES ${pkg}/org.fennic.Dabrion.desktop ${pkg}/org.fennic.Corvil.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${pkg}/org.fennic.Dabrion.metainfo.xml ${CMAKE_BINARY_DIR}/packaging/org.fennic.Dabrion.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.fennic.Dabrion.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the SVGs, and PNGs of the usual sizes rendered from them.
add_executable(render_icons ${pkg}/render_icons.cpp)
target_link_libraries(render_icons PRIVATE Qt6::Gui Qt6::Svg)
set(icon_outputs)
foreach(icon dabrion corvil)
    set(stamp ${CMAKE_BINARY_DIR}/packaging/icons/${icon}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND render_icons ${pkg}/icons/${icon}.svg ${CMAKE_BINARY_DIR}/packaging/icons ${icon}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS render_icons ${pkg}/icons/${icon}.svg
        COMMENT "Rendering the ${icon} icon")
    list(APPEND icon_outputs ${stamp})
    install(FILES ${pkg}/icons/${icon}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
add_custom_target(dabrion_icons ALL DEPENDS ${icon_outputs})
install(DIRECTORY ${CMAKE_BINARY_DIR}/packaging/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
        FILES_MATCHING PATTERN "*.png")

# Man pages: dabrion-cli's from its own --help (every option, always current), the others written.
foreach(page dabrion corvil)
    configure_file(${pkg}/man/${page}.1.in ${CMAKE_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
find_program(HELP2MAN help2man)
if(HELP2MAN)
    set(cli_man ${CMAKE_BINARY_DIR}/packaging/man/dabrion-cli.1)
    add_custom_command(OUTPUT ${cli_man}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${HELP2MAN} --no-info --no-discard-stderr --section=1 --source=Dabrion
                --version-string=${PROJECT_VERSION} --include=${pkg}/man/dabrion-cli.h2m
                --output=${cli_man} $<TARGET_FILE:dabrion-cli>
        DEPENDS dabrion-cli ${pkg}/man/dabrion-cli.h2m
        COMMENT "Writing the dabrion-cli man page")
    add_custom_target(dabrion_cli_man ALL DEPENDS ${cli_man})
    install(FILES ${cli_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man not found: dabrion-cli.1 is not made (scripts/install-deps installs it)")
endif()

install(FILES ${pkg}/completion/dabrion-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dabrion)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Fennic)
set(CPACK_PACKAGE_CONTACT "Fennic <dabrion@fennic.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Develop and administer relational databases")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop environment for developing and administering relational databases: connection profiles, an object tree, an SQL editor with completion, result grids, DDL generation, data export and import, HTML reports, version control of scripts and a class generator (Corvil). Works with Oracle, PostgreSQL, SQLite, MariaDB/MySQL and ODBC.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The embedded SQLite demo is the first thing a new user sees: its driver is not optional.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, unixodbc, libqt6sql6-psql, libqt6sql6-odbc, libqt6sql6-mysql, postgresql-client")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
