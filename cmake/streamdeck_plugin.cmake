# The Stream Deck plugin, zipped from streamdeck/ into the packaged streamdeck folder at build time: the archive is
# a zip holding the app.glowcast.glowcast.sdPlugin folder, its manifest filled in with the program's version.
set(GC_STREAMDECK_FOLDER app.glowcast.glowcast.sdPlugin)
set(GC_STREAMDECK_PLUGIN ${CMAKE_BINARY_DIR}/resources/streamdeck/glowcast.streamDeckPlugin)

function(gc_streamdeck_plugin target)
  set(source ${PROJECT_SOURCE_DIR}/streamdeck)
  set(stage ${CMAKE_BINARY_DIR}/streamdeck-plugin)
  set(manifest ${CMAKE_BINARY_DIR}/streamdeck-manifest/manifest.json)
  configure_file(${source}/manifest.json.in ${manifest} @ONLY)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/${GC_STREAMDECK_FOLDER}/*)
  add_custom_command(OUTPUT ${GC_STREAMDECK_PLUGIN}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source}/${GC_STREAMDECK_FOLDER} ${stage}/${GC_STREAMDECK_FOLDER}
    COMMAND ${CMAKE_COMMAND} -E copy ${manifest} ${stage}/${GC_STREAMDECK_FOLDER}/manifest.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources/streamdeck
    # Fixed times: the same sources give the same archive.
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
      ${CMAKE_COMMAND} -E tar cf ${GC_STREAMDECK_PLUGIN} --format=zip "--mtime=2020-01-01 00:00:00 UTC" ${GC_STREAMDECK_FOLDER}
    DEPENDS ${files} ${manifest}
    COMMENT "Zipping the Stream Deck plugin"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${GC_STREAMDECK_PLUGIN})
endfunction()
