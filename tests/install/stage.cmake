# Installs the kelvane component of the build BUILD with the prefix /usr into
# the staging folder DEST, the way a package build does, starting from an
# empty folder so that nothing from an earlier run passes for installed.
if(NOT BUILD OR NOT DEST)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -DDEST=<staging folder> -P stage.cmake")
endif()
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DEST}
          ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr --component kelvane
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
