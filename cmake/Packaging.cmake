# Installing and packaging (Linux): the programs, the menu entry, the icon, the
# manual pages and the README; a .deb whose dependencies come from the binaries.
if(NOT WIN32)
  include(GNUInstallDirs)
  install(TARGETS norvell-load norvell-boxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NORVELL_WITH_QT)
    install(TARGETS norvell-loader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES packaging/norvell-loader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES packaging/icons/norvell-loader.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 16 32 48 64 128 256)
      install(FILES packaging/icons/norvell-loader-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME norvell-loader.png)
    endforeach()
  endif()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvell-loader)

  # Manual pages made from the programs' own --help, so they cannot drift apart.
  # They are part of what is installed: a build that cannot make them says so.
  option(NORVELL_MAN_PAGES "Make the manual pages (needs help2man)" ON)
  if(NORVELL_MAN_PAGES)
    find_program(HELP2MAN help2man)
    if(NOT HELP2MAN)
      message(FATAL_ERROR "help2man is missing, so the manual pages cannot be made: "
                          "install it (scripts/setup does), or configure with -DNORVELL_MAN_PAGES=OFF")
    endif()
    foreach(tool norvell-load norvell-boxsim)
      if(tool STREQUAL norvell-load)
        set(summary "load a software image into Norvell TK-ORB VI boxes over serial lines")
      else()
        set(summary "play a Norvell TK-ORB VI box for tests of a loader")
      endif()
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${tool}.1
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1 --name "${summary}"
                --output ${CMAKE_BINARY_DIR}/man/${tool}.1 $<TARGET_FILE:${tool}>
        DEPENDS ${tool}
        COMMENT "Manual page of ${tool}")
      list(APPEND NORVELL_MAN_FILES ${CMAKE_BINARY_DIR}/man/${tool}.1)
    endforeach()
    add_custom_target(man-pages ALL DEPENDS ${NORVELL_MAN_FILES})
    install(FILES ${NORVELL_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME norvell-loader)
  set(CPACK_PACKAGE_VENDOR "Norvell Loader team")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "Norvell Loader team <loader@norvell.invalid>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Norvell Loader team <loader@norvell.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window's own dialogs speak Arabic with Qt's translations.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "load software images into Norvell TK-ORB VI boxes over a serial line
The operator picks an image file (normally .sdl), a port and a line speed and
presses Start; from then on the box drives the transfer, asking for the image
piece by piece, and the loader answers the end with the local date and time.
.
This package holds the loader's window (norvell-loader), a command-line loader
for scripts and factory lines that loads many boxes at once (norvell-load), and
a box simulator for tests and for trying the loader without a box
(norvell-boxsim).")
  include(CPack)
endif()
