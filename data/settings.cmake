# Shipped defaults of the built-in key and password settings.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/settings/secrets.ini ${TYDRA_STAGE_DIR}/secrets.ini COPYONLY)
