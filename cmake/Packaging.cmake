# Installing and packaging (Linux), as two .debs: norvell-load (the command-line
# loader and the simulator, no Qt), and norvell-loader (the window, which depends on
# it). Each with its manual pages, written as such, compressed; norvell-load with
# its bash completion, README.Debian, the guides of docs/ and the station's service.
if(NOT WIN32)
  include(GNUInstallDirs)
  install(TARGETS norvell-load norvell-boxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT load)
  install(FILES packaging/bash-completion/norvell-load DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT load)
  install(FILES README.md LICENSE packaging/debian/README.Debian DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvell-load COMPONENT load)
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvell-load/docs COMPONENT load)
  # A station as a service that starts at boot, and the settings it reads.
  install(FILES packaging/systemd/norvell-station@.service DESTINATION lib/systemd/system COMPONENT load)
  install(FILES packaging/systemd/station.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvell-load/examples COMPONENT load)
  set(NORVELL_MAN_PAGES norvell-load norvell-boxsim)
  if(NORVELL_WITH_QT)
    install(TARGETS norvell-loader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT loader)
    install(FILES packaging/norvell-loader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT loader)
    install(FILES packaging/icons/norvell-loader.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT loader)
    foreach(size 16 32 48 64 128 256)
      install(FILES packaging/icons/norvell-loader-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME norvell-loader.png COMPONENT loader)
    endforeach()
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvell-loader COMPONENT loader)
    list(APPEND NORVELL_MAN_PAGES norvell-loader)
  endif()

  # Compressed as Debian wants them, without a time stamp, so a build is reproducible.
  foreach(page ${NORVELL_MAN_PAGES})
    set(source ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1)
    set(packed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND gzip -9nc ${source} > ${packed}
      DEPENDS ${source}
      COMMENT "Manual page of ${page}")
    list(APPEND NORVELL_MAN_FILES ${packed})
    if(page STREQUAL norvell-loader)
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT loader)
    else()
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT load)
    endif()
  endforeach()
  add_custom_target(man-pages ALL DEPENDS ${NORVELL_MAN_FILES})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGE_VENDOR "Norvell Loader team")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  # The program is 1.0.1 still (its about box says so); the packaging's revision
  # rises above the single norvell-loader 1.0.1 that these two replace.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 2)
  set(NORVELL_DEB_VERSION ${PROJECT_VERSION}-2)
  set(CPACK_PACKAGE_CONTACT "Norvell Loader team <loader@norvell.invalid>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Norvell Loader team <loader@norvell.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL load)
  set(CPACK_DEBIAN_LOAD_PACKAGE_NAME norvell-load)
  # Its programs came in the single package before: taking them over is an upgrade.
  set(CPACK_DEBIAN_LOAD_PACKAGE_REPLACES "norvell-loader (<< ${NORVELL_DEB_VERSION})")
  set(CPACK_DEBIAN_LOAD_PACKAGE_BREAKS "norvell-loader (<< ${NORVELL_DEB_VERSION})")
  set(CPACK_DEBIAN_LOAD_PACKAGE_SUGGESTS "norvell-loader")
  set(CPACK_DEBIAN_LOAD_DESCRIPTION "load software images into Norvell TK-ORB VI boxes over serial lines
The box drives the transfer: it asks for the image piece by piece, and the loader
answers the end with the local date and time.
.
This package holds the command-line loader for scripts and factory lines, which
loads many boxes at once (norvell-load), and a box simulator for tests and for
trying the loader without a box (norvell-boxsim). It needs no Qt; the window is
in norvell-loader.")
  if(NORVELL_WITH_QT)
    list(APPEND CPACK_COMPONENTS_ALL loader)
    set(CPACK_DEBIAN_LOADER_PACKAGE_NAME norvell-loader)
    set(CPACK_DEBIAN_LOADER_PACKAGE_DEPENDS "norvell-load (= ${NORVELL_DEB_VERSION})")
    # The window's own dialogs speak Arabic with Qt's translations.
    set(CPACK_DEBIAN_LOADER_PACKAGE_RECOMMENDS qt6-translations-l10n)
    set(CPACK_DEBIAN_LOADER_DESCRIPTION "window to load software images into Norvell TK-ORB VI boxes
The operator picks an image file (normally .sdl), a port and a line speed and
presses Start; from then on the box drives the transfer, asking for the image
piece by piece, and the loader answers the end with the local date and time.
.
This package holds the loader's window (norvell-loader), in Arabic. The
command-line loader and the simulator are in norvell-load.")
  endif()
  include(CPack)
endif()
