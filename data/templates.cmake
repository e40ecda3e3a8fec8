# The new-log template, the model template and the sample log, built from the text
# sources in data/templates/ and the log schema.
file(GLOB _tpl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/templates/*)
set(_tpl_newlog ${TYDRA_STAGE_DIR}/Tpls/Dlg.tpl)
set(_tpl_models ${TYDRA_STAGE_DIR}/Tpls/DC.tpl)
set(_tpl_sample "${TYDRA_STAGE_DIR}/Logs/Sample Diver ${PROJECT_VERSION}.dlg")
add_custom_command(
  OUTPUT ${_tpl_newlog} ${_tpl_models} ${_tpl_sample}
  COMMAND tydra_templates ${CMAKE_CURRENT_SOURCE_DIR}/templates ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini
          ${_tpl_newlog} ${_tpl_models} ${_tpl_sample}
  DEPENDS ${_tpl_sources} ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini tydra_templates
  COMMENT "Building the templates and the sample log"
  VERBATIM)
add_custom_target(tydra_template_files DEPENDS ${_tpl_newlog} ${_tpl_models} ${_tpl_sample})
add_dependencies(tydra_data tydra_template_files)
