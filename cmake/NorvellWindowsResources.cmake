# norvell_windows_resources(TARGET DESCRIPTION): gives a Windows program the
# project's icon (resource ICON 1) and version information from the project's
# version, DESCRIPTION as its FileDescription. It adds no manifest and no other
# resource, so a program's own resource script may hold those.
include_guard(GLOBAL)
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NORVELL_ICON ${CMAKE_BINARY_DIR}/packaging/norvell-loader.ico)
set(NORVELL_ICON_SOURCES
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-16.png
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-32.png
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-48.png
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-64.png
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-128.png
  ${CMAKE_SOURCE_DIR}/packaging/icons/norvell-loader-256.png)
add_custom_command(OUTPUT ${NORVELL_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/windows/make-icon.py ${NORVELL_ICON} ${NORVELL_ICON_SOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/windows/make-icon.py ${NORVELL_ICON_SOURCES}
  COMMENT "The programs' icon")
add_custom_target(norvell_icon DEPENDS ${NORVELL_ICON})

function(norvell_windows_resources target description)
  set(NORVELL_RC_TARGET ${target})
  set(NORVELL_RC_DESCRIPTION ${description})
  set(NORVELL_RC_ICON ${NORVELL_ICON})
  # A version without its third number is x.y.0.
  set(NORVELL_RC_PATCH ${PROJECT_VERSION_PATCH})
  if(NORVELL_RC_PATCH STREQUAL "")
    set(NORVELL_RC_PATCH 0)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/packaging/${target}-resources.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${NORVELL_ICON})
  add_dependencies(${target} norvell_icon)
endfunction()
