# `make uninstall`: cmake -DPREFIX=<prefix> -P cmake/uninstall.cmake removes what cmake/install.cmake put under the
# prefix, with the files a self-update left beside the program. The data root (the per-user data folder, which
# under the default prefix ~/.local lies in share/) is the streamer's and stays.
if(NOT PREFIX)
  message(FATAL_ERROR "uninstall: PREFIX is not set")
endif()
if(NOT GC_APP_IDENTIFIER)
  set(GC_APP_IDENTIFIER app.glowcast.glowcast)
endif()
set(root "$ENV{DESTDIR}${PREFIX}")
foreach(path
    "${root}/bin/glowcast"
    "${root}/share/applications/${GC_APP_IDENTIFIER}.desktop"
    "${root}/share/icons/hicolor/scalable/apps/${GC_APP_IDENTIFIER}.svg"
    "${root}/lib/glowcast")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE_RECURSE "${path}")
  endif()
endforeach()
