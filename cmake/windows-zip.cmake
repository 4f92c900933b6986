# The Windows zip: kelvane.exe, SDL.dll, the assets (the panel's three and
# the window's icon), a README for Windows users and the licences of
# everything inside, in kelvane-VERSION-win64/ of kelvane-VERSION-win64.zip.
set(KELVANE_ZIP_NAME kelvane-${PROJECT_VERSION}-win64)
set(zipdir ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME})
set(deps ${KELVANE_WINDOWS_DEPS})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zipdir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zipdir}/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvane_sdl> ${deps}/bin/SDL.dll
          ${KELVANE_STAGE}/modelo1.png ${KELVANE_STAGE}/modelo2.png ${KELVANE_STAGE}/seta.ttf
          ${KELVANE_STAGE}/kelvane-icon.png ${zipdir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/windows/README.txt ${zipdir}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/licences/libsdl1.2.txt ${zipdir}/licences/SDL-1.2-LGPL-2.1.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/licences/libsdl1.2.debian-copyright.txt ${zipdir}/licences/SDL-1.2-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/licences/freetype.txt ${zipdir}/licences/FreeType-FTL.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/licences/libpng1.6.txt ${zipdir}/licences/libpng-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/licences/zlib.txt ${zipdir}/licences/zlib-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-freefont-ttf/copyright ${zipdir}/licences/seta.ttf-FreeSans-GPL-3+-font-exception.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${deps}/VERSIONS ${zipdir}/licences/VERSIONS.txt
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip --format=zip ${KELVANE_ZIP_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS kelvane_sdl kelvane_assets ${CMAKE_SOURCE_DIR}/dist/windows/README.txt
  COMMENT "Packing ${KELVANE_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip)
