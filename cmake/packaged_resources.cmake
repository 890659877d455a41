# The packaged folders beside the executable, and the alert overlay's fonts, taken at build time from maintained
# packages: the npm @fontsource packages pinned in fonts/package-lock.json (installed by scripts/install-deps.sh) and
# Debian's fonts-dejavu-core. Each font goes to <build>/resources/overlay/fonts with its licence;
# resources/overlay/fonts.css declares them.

set(GC_FONTSOURCE ${PROJECT_SOURCE_DIR}/fonts/node_modules/@fontsource)
set(GC_DEJAVU_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
set(GC_DEJAVU_LICENCE /usr/share/doc/fonts-dejavu-core/copyright)
# <package>:<weight>, each shipped in its Latin and Latin Extended subsets.
set(GC_FONTSOURCE_FACES russo-one:400 anton:400 bebas-neue:400 oswald:700 arimo:700 tinos:700 gelasio:700
    fira-sans:700)

# gc_packaged_resources(<target>): a target, run at every build, that copies resources/ beside the executable and
# the fonts into its overlay folder.
function(gc_packaged_resources target)
  set(into ${CMAKE_BINARY_DIR}/resources/overlay/fonts)
  set(missing "")
  set(commands "")
  foreach(face IN LISTS GC_FONTSOURCE_FACES)
    string(REPLACE ":" ";" parts ${face})
    list(GET parts 0 package)
    list(GET parts 1 weight)
    foreach(subset latin latin-ext)
      set(file ${GC_FONTSOURCE}/${package}/files/${package}-${subset}-${weight}-normal.woff2)
      if(NOT EXISTS ${file})
        list(APPEND missing ${file})
      endif()
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${into}/)
    endforeach()
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GC_FONTSOURCE}/${package}/LICENSE
         ${into}/LICENSE-${package}.txt)
  endforeach()
  foreach(file ${GC_DEJAVU_FONT} ${GC_DEJAVU_LICENCE})
    if(NOT EXISTS ${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "The overlay's fonts are missing (run `bash scripts/install-deps.sh run`):\n  ${missing}")
  endif()
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources
    COMMAND ${CMAKE_COMMAND} -E make_directory ${into}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GC_DEJAVU_FONT} ${into}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GC_DEJAVU_LICENCE} ${into}/LICENSE-dejavu.txt
    COMMENT "Copying the packaged folders and the overlay's fonts"
    VERBATIM)
endfunction()
