# Installs the build into PREFIX and checks that the installed programs find their folder: the
# command-line runner registers the installed packages and lists them.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
foreach(file bin/morvane bin/morvane-cli lib/morvane/morvane lib/morvane/pascalpkg.mlp
             lib/morvane/dfmpkg.mlp lib/morvane/fill-in-blanks.mpt lib/morvane/about.rtf
             share/applications/morvane.desktop share/icons/hicolor/scalable/apps/morvane.svg
             share/mime/packages/morvane.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
set(options ${PREFIX}/options.bin)
execute_process(COMMAND ${PREFIX}/bin/morvane-cli --options ${options} setup
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed morvane-cli setup failed (${status}): ${out}${err}")
endif()
execute_process(COMMAND ${PREFIX}/bin/morvane-cli --options ${options} packages
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "Borland Delphi 5 Object Pascal"
   OR NOT out MATCHES "Borland Delphi 5 Text DFM")
  message(FATAL_ERROR "installed morvane-cli does not list its packages (${status}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
