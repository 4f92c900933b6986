# Installing Kelvane as a desktop program, and its receiver simulator.
#
# The program reads modelo1.png, modelo2.png, seta.ttf and kelvane-icon.png
# from its working folder, its own folder, or the package's data folder,
# which it finds relative to its own (src/datos.cpp): they go together into
# the data folder, the program into libexec, and a small launcher into bin
# runs the program where the user is. The launcher finds the program
# relative to its own place, and the program the data relative to its own,
# which keeps a DESTDIR staging or a moved prefix working.
include(GNUInstallDirs)

set(KELVANE_DATA_DEST ${CMAKE_INSTALL_DATADIR}/kelvane)
set(KELVANE_PROGRAM_DEST ${CMAKE_INSTALL_LIBEXECDIR}/kelvane)

file(RELATIVE_PATH KELVANE_PROGRAM_TO_DATA ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kelvane
     ${CMAKE_INSTALL_FULL_DATADIR}/kelvane)
set_property(SOURCE src/datos.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "KELVANE_DATOS=\"${KELVANE_PROGRAM_TO_DATA}\"")

# Relative to the launcher's folder. Taken between the full paths, so an
# absolute CMAKE_INSTALL_BINDIR or DATADIR given by hand is honoured; with the
# usual relative ones the result does not depend on the prefix, and a
# `cmake --install --prefix` other than the configured one still fits.
file(RELATIVE_PATH KELVANE_BIN_TO_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kelvane/kelvane_sdl)
configure_file(${CMAKE_SOURCE_DIR}/dist/kelvane.in ${CMAKE_BINARY_DIR}/dist/kelvane @ONLY)

install(TARGETS kelvane_sdl RUNTIME DESTINATION ${KELVANE_PROGRAM_DEST} COMPONENT kelvane)
install(FILES ${CMAKE_SOURCE_DIR}/assets/modelo1.png ${CMAKE_SOURCE_DIR}/assets/modelo2.png
              ${CMAKE_SOURCE_DIR}/assets/kelvane-icon.png
        DESTINATION ${KELVANE_DATA_DEST} COMPONENT kelvane)
# The font is not copied: seta.ttf is a link to the font's own file, so the
# installation owns no copy of another package's font and follows its
# updates. The link is absolute, which keeps a DESTDIR staging runnable; a
# Debian package build makes it relative (dh_link).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
file(CREATE_LINK ${KELVANE_FONT} ${CMAKE_BINARY_DIR}/dist/seta.ttf SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/dist/seta.ttf DESTINATION ${KELVANE_DATA_DEST} COMPONENT kelvane)
install(PROGRAMS ${CMAKE_BINARY_DIR}/dist/kelvane DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT kelvane)
install(FILES ${CMAKE_SOURCE_DIR}/dist/kelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT kelvane)

# The software centres' listing. Its id is reverse-DNS, from the domain of
# the maintainers' address (hyphens made underscores, as D-Bus and Flatpak
# names have them); the file is named after it, and it launches the menu
# entry above. The release is this version, released on the day below, the
# date of the changelog's entry for it (tests/package/versions_agree.sh).
set(KELVANE_APP_ID example.c_seed_00a5af67.kelvane)
set(KELVANE_RELEASE_DATE 2026-12-22)
set(KELVANE_METAINFO ${CMAKE_BINARY_DIR}/dist/${KELVANE_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/dist/kelvane.metainfo.xml.in ${KELVANE_METAINFO} @ONLY)
install(FILES ${KELVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT kelvane)
# The menu's icon at every size it is drawn at (tools/make-assets), each
# under its own size's folder.
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/icons/kelvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kelvane.png COMPONENT kelvane)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/dist/kelvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT kelvane)

# The receiver simulator, for scripts and bug reports, under a name that
# says whose it is.
install(PROGRAMS $<TARGET_FILE:receiver-sim> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME kelvane-receiver-sim COMPONENT kelvane)
install(FILES ${CMAKE_SOURCE_DIR}/dist/kelvane-receiver-sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kelvane)
