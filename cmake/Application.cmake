# The application's resources. In the build tree they sit beside the executable in
# "Lumetra_Lumetra.bundle"; installed, in "<prefix>/share/lumetra" (the main bundle), with the
# desktop entry and the icon where the desktop looks for them.
include(GNUInstallDirs)
set(LUMETRA_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources/bundle)
add_custom_target(lumetra_resources ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMETRA_RESOURCES_DIR}
    $<TARGET_FILE_DIR:lumetra>/Lumetra_Lumetra.bundle
  COMMENT "Copying the application's resources beside the executable")
add_dependencies(lumetra lumetra_resources)

install(TARGETS lumetra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${LUMETRA_RESOURCES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra)
# The help guides; an executable run from the build folder reads them from the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra/Docs)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/lumetra.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${LUMETRA_RESOURCES_DIR}/AppIcon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME lumetra.png)
