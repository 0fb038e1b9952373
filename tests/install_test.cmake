# Installs the build into a fresh prefix and runs the installed vorn from PATH there: its version,
# its help, and an import and export of an example file; the man page and the bash completion are
# installed beside it and know every command. Run by ctest with BUILD, PREFIX and SOURCE set.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}${err}")
endif()
foreach(file bin/vorn lib/vorn/VornComponents.so lib/vorn/VornDATComponents.so
             share/man/man1/vorn.1 share/bash-completion/completions/vorn)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the installation has no ${file}")
  endif()
endforeach()

# The man page and the completion know every command, made from the same table as the help.
file(READ ${PREFIX}/share/man/man1/vorn.1 man)
file(READ ${PREFIX}/share/bash-completion/completions/vorn completion)
foreach(command init import export status diff check history restore schema palette help)
  string(FIND "${man}" ".SS \"vorn ${command}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page has no section on vorn ${command}")
  endif()
  string(REGEX MATCH "commands=\"[^\"]*${command}" listed "${completion}")
  if(NOT listed)
    message(FATAL_ERROR "the bash completion does not offer vorn ${command}")
  endif()
endforeach()

set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
file(COPY ${SOURCE}/examples/UNIT.DAT DESTINATION ${work})
# Nothing of the build tree is on the way: only PATH leads to vorn.
set(run ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PATH=${PREFIX}/bin:/usr/bin:/bin)
foreach(args "--version" "help;import" "import;unit;UNIT.DAT" "export;unit;BACK.DAT")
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
