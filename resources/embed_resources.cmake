# veq_embed_resources(<target> NAMESPACE <ns> FUNCTION <fn> RESOURCES <name> <file> [<name> <file> ...])
#
# Builds a static library <target> whose one function `const veq::TResourceTable& <ns>::<fn>()`
# returns a name -> bytes table of the given files. The bytes are pulled in with the assembler's
# .incbin, so large files cost no compile time; the generated source names each file's digest,
# so a changed file always gives a changed source (and a fresh ccache entry).
set(VEQ_EMBED_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake)

function(veq_embed_resources target)
  cmake_parse_arguments(ARG "" "NAMESPACE;FUNCTION" "RESOURCES" ${ARGN})
  list(LENGTH ARG_RESOURCES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "veq_embed_resources(${target}): RESOURCES takes name/file pairs")
  endif()

  set(entries "")
  set(files "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET ARG_RESOURCES ${i} name)
      list(GET ARG_RESOURCES ${j} file)
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND entries "${name}=${file}")
      list(APPEND files "${file}")
    endforeach()
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  string(REPLACE ";" "|" entries_arg "${entries}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DNAMESPACE=${ARG_NAMESPACE}" "-DFUNCTION=${ARG_FUNCTION}"
            "-DENTRIES=${entries_arg}" -P "${VEQ_EMBED_GENERATOR}"
    DEPENDS ${files} "${VEQ_EMBED_GENERATOR}"
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
