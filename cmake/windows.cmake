# The Windows program as a Windows user gets it: kelvane.exe with its
# resources, and kelvane-VERSION-win64.zip (kelvane.exe, SDL.dll, the
# assets, a README for Windows users and the licences of everything inside,
# in kelvane-VERSION-win64/), with kelvane-VERSION-win64-debug.zip beside it
# holding the debug information that the shipped binaries leave out. Two
# builds of one commit give the same bytes, in any folder and at any time.

# No build folder in the binaries, nor in their debug information: the
# sources as /usr/src/kelvane, the libraries as the /usr/local they were
# built for (scripts/build-deps-windows.sh). The more specific map comes
# last, since it is the one GCC applies first. (The resource compiler takes
# no such option.) On every library and program of the build, each of which
# has its sources' names in the debug information.
get_property(kelvane_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS kelvane_targets)
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
    target_compile_options(${t} PRIVATE
      $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/usr/src/kelvane>
      $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/usr/src/kelvane/build>
      $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${KELVANE_WINDOWS_DEPS}=/usr/local>)
  endif()
endforeach()
# No link time in the PE header.
target_link_options(kelvane_sdl PRIVATE -Wl,--no-insert-timestamp)

# The icon, the manifest and the version information.
enable_language(RC)
set(KELVANE_ICO ${CMAKE_SOURCE_DIR}/dist/icons/kelvane.ico)
set(KELVANE_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(KELVANE_MANIFEST ${CMAKE_BINARY_DIR}/kelvane.exe.manifest)
configure_file(dist/windows/kelvane.exe.manifest.in ${KELVANE_MANIFEST} @ONLY)
configure_file(dist/windows/kelvane.rc.in ${CMAKE_BINARY_DIR}/kelvane.rc @ONLY)
target_sources(kelvane_sdl PRIVATE ${CMAKE_BINARY_DIR}/kelvane.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/kelvane.rc APPEND PROPERTY
  OBJECT_DEPENDS ${KELVANE_MANIFEST} ${KELVANE_ICO})

# What goes into the zip, as it will stand there: pack-zip.sh strips the
# binaries, gives the text files CR LF and packs the folder.
set(KELVANE_ZIP_NAME kelvane-${PROJECT_VERSION}-win64)
set(stage ${CMAKE_BINARY_DIR}/zip-stage)
set(zipdir ${stage}/${KELVANE_ZIP_NAME})
set(deps ${KELVANE_WINDOWS_DEPS})
set(lic ${zipdir}/licences)
set(zip ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip)
set(debugzip ${CMAKE_BINARY_DIR}/${KELVANE_ZIP_NAME}-debug.zip)
set(licences
  # file in the zip's licences\        from
  "Kelvane-MIT.txt"                    ${CMAKE_SOURCE_DIR}/LICENSE
  "SDL-1.2-LGPL-2.1.txt"               ${deps}/licences/libsdl1.2.txt
  "SDL-1.2-copyright.txt"              ${deps}/licences/libsdl1.2.debian-copyright.txt
  "SDL_image-zlib.txt"                 ${deps}/licences/SDL_image.txt
  "SDL_ttf-zlib.txt"                   ${deps}/licences/SDL_ttf.txt
  "FreeType-FTL.txt"                   ${deps}/licences/freetype.txt
  "libpng-LICENSE.txt"                 ${deps}/licences/libpng1.6.txt
  "zlib-LICENSE.txt"                   ${deps}/licences/zlib.txt
  "MinGW-w64-copyright.txt"            /usr/share/doc/mingw-w64-x86-64-dev/copyright
  "seta.ttf-FreeSans-copyright.txt"    /usr/share/doc/fonts-freefont-ttf/copyright
  "seta.ttf-FreeSans-GPL-3.txt"        /usr/share/common-licenses/GPL-3
  "VERSIONS.txt"                       ${deps}/VERSIONS)
set(copy_licences)
set(licence_files)
while(licences)
  list(POP_FRONT licences name from)
  list(APPEND copy_licences COMMAND ${CMAKE_COMMAND} -E copy ${from} ${lic}/${name})
  list(APPEND licence_files ${from})
endwhile()
add_custom_command(
  OUTPUT ${zip} ${debugzip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${lic}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvane_sdl> ${deps}/bin/SDL.dll
          ${KELVANE_STAGE}/modelo1.png ${KELVANE_STAGE}/modelo2.png ${KELVANE_STAGE}/seta.ttf
          ${KELVANE_STAGE}/kelvane-icon.png ${zipdir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/windows/README.txt ${zipdir}/README.txt
  ${copy_licences}
  COMMAND sh ${CMAKE_SOURCE_DIR}/dist/windows/pack-zip.sh ${CMAKE_SOURCE_DIR} ${CMAKE_OBJCOPY}
          ${stage} ${KELVANE_ZIP_NAME} ${zip} ${debugzip}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS kelvane_sdl kelvane_assets ${CMAKE_SOURCE_DIR}/dist/windows/README.txt
          ${CMAKE_SOURCE_DIR}/dist/windows/pack-zip.sh ${licence_files}
  COMMENT "Packing ${KELVANE_ZIP_NAME}.zip and ${KELVANE_ZIP_NAME}-debug.zip"
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${zip} ${debugzip})

# ld orders the import tables by the names of the import libraries as it
# opened them, so SDL's, named by the cache folder's absolute path, would
# come before or after the system's depending on where that folder is. A
# copy in the build folder is named relative to it, and always sorts after.
set(sdl_import ${CMAKE_BINARY_DIR}/import/libSDL.dll.a)
configure_file(${deps}/lib/libSDL.dll.a ${sdl_import} COPYONLY)
get_target_property(sdl_libs PkgConfig::SDL INTERFACE_LINK_LIBRARIES)
set(linked)
foreach(l IN LISTS sdl_libs)
  if(l STREQUAL ${deps}/lib/libSDL.dll.a)
    set(l ${sdl_import})
  endif()
  list(APPEND linked ${l})
endforeach()
set_target_properties(PkgConfig::SDL PROPERTIES INTERFACE_LINK_LIBRARIES "${linked}")
