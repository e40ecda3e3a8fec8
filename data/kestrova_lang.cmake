# The firmware updater's language database, built from the text sources in lang/kestrova/.
file(GLOB _kestrova_lang_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lang/kestrova/*.tsv)
set(_kestrova_lang_out ${TYDRA_STAGE_DIR}/Kestrova.lng)
add_custom_command(
  OUTPUT ${_kestrova_lang_out}
  COMMAND tydra_langdb ${CMAKE_CURRENT_SOURCE_DIR}/lang/kestrova ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini ${_kestrova_lang_out}
  DEPENDS ${_kestrova_lang_sources} ${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini tydra_langdb
  COMMENT "Building the firmware updater's language database"
  VERBATIM)
add_custom_target(tydra_kestrova_langdb_file DEPENDS ${_kestrova_lang_out})
add_dependencies(tydra_data tydra_kestrova_langdb_file)
