# The language database, built from the text sources in data/lang/.
file(GLOB _lang_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lang/*.tsv)
set(_lang_out ${TYDRA_STAGE_DIR}/Tydra2.2.0.4.lng)
add_custom_command(
  OUTPUT ${_lang_out}
  COMMAND tydra_langdb ${CMAKE_CURRENT_SOURCE_DIR}/lang ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini ${_lang_out}
  DEPENDS ${_lang_sources} ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini tydra_langdb
  COMMENT "Building the language database"
  VERBATIM)
add_custom_target(tydra_langdb_file DEPENDS ${_lang_out})
add_dependencies(tydra_data tydra_langdb_file)
