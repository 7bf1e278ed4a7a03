# The application's resources. In the build tree they sit beside the executable in
# "Lumetra_Lumetra.bundle"; installed, in "<prefix>/share/lumetra" (the main bundle), with the
# desktop entry and the icon where the desktop looks for them.
include(GNUInstallDirs)
set(LUMETRA_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources/bundle)
add_custom_target(lumetra_resources ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMETRA_RESOURCES_DIR}
    $<TARGET_FILE_DIR:lumetra>/Lumetra_Lumetra.bundle
  # The scalable icon, for the applications-menu entry a copy outside /usr writes.
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.svg
    $<TARGET_FILE_DIR:lumetra>/Lumetra_Lumetra.bundle/AppIcon.svg
  COMMENT "Copying the application's resources beside the executable")
add_dependencies(lumetra lumetra_resources)

install(TARGETS lumetra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${LUMETRA_RESOURCES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra RENAME AppIcon.svg)
# The help guides; an executable run from the build folder reads them from the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra/Docs)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${LUMETRA_RESOURCES_DIR}/AppIcon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME lumetra.png)

# The kit's symbols: each design name of resources/symbols/symbols.tsv as
# "Symbols/<design name>.svg" in the bundle, copied from Debian's bootstrap-icons.
set(LUMETRA_BOOTSTRAP_ICONS_DIR /usr/share/bootstrap-icons/svg)
file(STRINGS ${CMAKE_SOURCE_DIR}/resources/symbols/symbols.tsv LUMETRA_SYMBOL_LINES REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/symbols/symbols.tsv)
set(LUMETRA_SYMBOL_COMMANDS)
foreach(line IN LISTS LUMETRA_SYMBOL_LINES)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 design_name)
  list(GET fields 1 icon_name)
  set(icon_file ${LUMETRA_BOOTSTRAP_ICONS_DIR}/${icon_name}.svg)
  if(NOT EXISTS ${icon_file})
    message(FATAL_ERROR "symbol ${design_name}: ${icon_file} is missing (bootstrap-icons)")
  endif()
  list(APPEND LUMETRA_SYMBOL_COMMANDS COMMAND ${CMAKE_COMMAND} -E copy_if_different ${icon_file}
    $<TARGET_FILE_DIR:lumetra>/Lumetra_Lumetra.bundle/Symbols/${design_name}.svg)
  install(FILES ${icon_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra/Symbols
    RENAME ${design_name}.svg)
endforeach()
add_custom_target(lumetra_symbols ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:lumetra>/Lumetra_Lumetra.bundle/Symbols
  ${LUMETRA_SYMBOL_COMMANDS}
  COMMENT "Copying the kit's symbols into the resource bundle")
add_dependencies(lumetra_symbols lumetra_resources)
add_dependencies(lumetra lumetra_symbols)
