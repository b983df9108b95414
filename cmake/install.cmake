# Install rules and packages. `cmake --install` lays out a Unix tree (bin/,
# share/man/man1/, share/doc/tunedrop/, share/bash-completion/) or, in the
# Windows build, one folder with the programs and their notes;
# `cpack -G DEB` and `cpack -G ZIP` package the same files.
include(GNUInstallDirs)

set(TUNEDROP_MAINTAINER "tunedrop developers <dev@tunedrop.invalid>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

set(TUNEDROP_PROGRAMS tunedrop)
if(TARGET voral)
  list(APPEND TUNEDROP_PROGRAMS voral)
endif()

if(WIN32)
  # Everything in one folder, as Windows programs come; the notes get the
  # CRLF line ends every Windows editor shows.
  install(TARGETS ${TUNEDROP_PROGRAMS} RUNTIME DESTINATION .)
  foreach(note "README.md;README.txt" "packaging/INSTALL.txt;INSTALL.txt")
    list(GET note 0 source)
    list(GET note 1 target)
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/notes/${target} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    install(FILES ${PROJECT_BINARY_DIR}/notes/${target} DESTINATION .)
  endforeach()
  # FFmpeg's libraries beside the programs, with their licence and the
  # exact source they were built from
  if(VORAL_FFMPEG_DLLS)
    install(FILES ${VORAL_FFMPEG_DLLS} DESTINATION .)
    foreach(notice ${VORAL_FFMPEG_NOTICES})
      get_filename_component(name ${notice} NAME)
      install(FILES ${notice} DESTINATION . RENAME FFmpeg-${name})
    endforeach()
  endif()
else()
  install(TARGETS ${TUNEDROP_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual pages and the changelog go in compressed with gzip -9n, as
  # Debian wants them (-n keeps the name and time out, so the package is
  # reproducible); every man reader on Linux opens them.
  find_program(TUNEDROP_GZIP gzip)
  set(compressed)
  function(tunedrop_compressed source name variable)
    if(TUNEDROP_GZIP)
      set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
      add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${TUNEDROP_GZIP} -9nf ${copy}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
      set(${variable} ${copy}.gz PARENT_SCOPE)
    else()
      set(${variable} ${source} PARENT_SCOPE)
    endif()
  endfunction()

  foreach(program ${TUNEDROP_PROGRAMS})
    tunedrop_compressed(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.1 page)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND compressed ${page})
  endforeach()

  # The package's version is the changelog's newest entry.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^tunedrop \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with '${newest}': "
                        "give version ${PROJECT_VERSION} an entry there")
  endif()
  tunedrop_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog changelog)
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  list(APPEND compressed ${changelog})
  add_custom_target(compressed ALL DEPENDS ${compressed})

  install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(program ${TUNEDROP_PROGRAMS})
    install(FILES packaging/bash-completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME tunedrop)
set(CPACK_PACKAGE_VENDOR "tunedrop developers")
set(CPACK_PACKAGE_CONTACT "${TUNEDROP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "tunedrop turns Wave, AIFF, MPEG audio, VAG, CD-ROM XA and LUM files, and\n"
  "through FFmpeg's libraries FLAC, AAC, ALAC, Ogg Vorbis, Opus, WebM, WMA and\n"
  "WavPack files, into QV-XA compressed LUM PC streams, the ditties of the game\n"
  "KORVA 2000, and\n"
  "puts them into the game's ditty folder in its Wine prefix.\n"
  "voral reads, describes and converts every format of the VORAL sound\n"
  "library from the command line.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tunedrop-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # FFmpeg's libraries are loaded at run time, so no linked library names
  # them; shlibdeps adds the rest to these
  if(VORAL_FFMPEG_DEBIAN_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VORAL_FFMPEG_DEBIAN_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
