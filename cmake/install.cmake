# `make install` (cmake --install <build> --prefix <PREFIX>): the program in <PREFIX>/lib/glowcast with what it loads
# from beside itself (the window module, the engine's stand-in libraries, the packaged resources), a link to it in
# <PREFIX>/bin, and the XDG desktop entry and icon. Run from there it is an installed program: its data root is the
# per-user data folder. Self-update replaces the program and its module in that folder. cmake/uninstall.cmake
# removes exactly these paths.

set(GC_INSTALL_DIR lib/glowcast)

install(TARGETS glowcast RUNTIME DESTINATION ${GC_INSTALL_DIR})
install(TARGETS glowcast_native LIBRARY DESTINATION ${GC_INSTALL_DIR})
install(TARGETS gc_unused_cmu_time_awb gc_unused_cmu_grapheme_lex LIBRARY DESTINATION ${GC_INSTALL_DIR}/engine-libs)

# The packaged folders from the source tree, not <build>/resources: a development build keeps its data root there.
# The build adds the overlay's fonts and the Stream Deck plugin.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${GC_INSTALL_DIR}/resources
  PATTERN overlay/fonts EXCLUDE)
# The build's fonts folder holds the source tree's fonts too.
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/overlay/fonts DESTINATION ${GC_INSTALL_DIR}/resources/overlay)
install(FILES ${GC_STREAMDECK_PLUGIN} DESTINATION ${GC_INSTALL_DIR}/resources/streamdeck)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/app.glowcast.glowcast.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${GC_APP_IDENTIFIER}.svg)

# Written at install time: the entry names the program under the prefix given to `cmake --install`.
install(CODE "
  set(GC_APP_IDENTIFIER \"${GC_APP_IDENTIFIER}\")
  set(GC_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/glowcast\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/app.glowcast.glowcast.desktop.in\"
    \"${CMAKE_BINARY_DIR}/install/${GC_APP_IDENTIFIER}.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/${GC_APP_IDENTIFIER}.desktop\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/glowcast\")
  message(STATUS \"Installing: \${link} -> ../${GC_INSTALL_DIR}/glowcast\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"../${GC_INSTALL_DIR}/glowcast\" \"\${link}\" SYMBOLIC)
")
