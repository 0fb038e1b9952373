# Installs the build into a fresh prefix and runs the installed vorn from PATH there: its version,
# and an import and export of an example file. Run by ctest with BUILD, PREFIX and SOURCE set.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}${err}")
endif()
foreach(file bin/vorn lib/vorn/VornComponents.so lib/vorn/VornDATComponents.so)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the installation has no ${file}")
  endif()
endforeach()

set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
file(COPY ${SOURCE}/examples/UNIT.DAT DESTINATION ${work})
# Nothing of the build tree is on the way: only PATH leads to vorn.
set(run ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PATH=${PREFIX}/bin:/usr/bin:/bin)
foreach(args "--version" "import;unit;UNIT.DAT" "export;unit;BACK.DAT")
  execute_process(COMMAND ${run} vorn ${args} WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed 'vorn ${args}' failed (${rc}): ${out}${err}")
  endif()
  message(STATUS "vorn ${args}: ${out}")
endforeach()
file(READ ${work}/UNIT.DAT original HEX)
file(READ ${work}/BACK.DAT back HEX)
if(NOT original STREQUAL back)
  message(FATAL_ERROR "the installed vorn did not write UNIT.DAT back byte for byte")
endif()
file(REMOVE_RECURSE ${PREFIX})
