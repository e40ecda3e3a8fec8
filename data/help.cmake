# The help pages, copied as they are into ${TYDRA_STAGE_DIR}/help: index.html (the
# contents), support.html (technical support) and howto.html (how to).
file(GLOB _help_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/*)
set(_help_outputs)
foreach(_h ${_help_sources})
  get_filename_component(_name ${_h} NAME)
  set(_out ${TYDRA_STAGE_DIR}/help/${_name})
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_h} ${_out}
    DEPENDS ${_h}
    COMMENT "Staging help page ${_name}"
    VERBATIM)
  list(APPEND _help_outputs ${_out})
endforeach()
add_custom_target(tydra_help_files DEPENDS ${_help_outputs})
add_dependencies(tydra_data tydra_help_files)
