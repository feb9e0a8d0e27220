# morvane_qvlex(target INPUT file.l) / morvane_qvyacc(target INPUT file.y)
#
# Generates <name>.gen.h and <name>.gen.cpp from INPUT (relative to the calling folder) into
# that folder's build directory, adds the .gen.cpp to `target` and the build directory to its
# include path. The command depends on the tool and on the input, so editing either regenerates.
function(_morvane_generator tool target input)
  get_filename_component(abs "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${abs}" NAME_WE)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${stem}")
  add_custom_command(
    OUTPUT "${out}.gen.h" "${out}.gen.cpp"
    COMMAND $<TARGET_FILE:${tool}> "${abs}" -o "${out}" --name "${rel}"
    DEPENDS ${tool} "${abs}"
    COMMENT "${tool} ${rel}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}.gen.h" "${out}.gen.cpp")
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

function(morvane_qvlex target)
  cmake_parse_arguments(ARG "" "INPUT" "" ${ARGN})
  if(NOT ARG_INPUT)
    message(FATAL_ERROR "morvane_qvlex: INPUT is required")
  endif()
  _morvane_generator(qvlex ${target} "${ARG_INPUT}")
endfunction()

function(morvane_qvyacc target)
  cmake_parse_arguments(ARG "" "INPUT" "" ${ARGN})
  if(NOT ARG_INPUT)
    message(FATAL_ERROR "morvane_qvyacc: INPUT is required")
  endif()
  _morvane_generator(qvyacc ${target} "${ARG_INPUT}")
endfunction()
