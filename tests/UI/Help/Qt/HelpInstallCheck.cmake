# Installs the build into a temporary prefix with `cmake --install`, plants decoy guides in
# Docs folders above that prefix, and runs the installed-copy help test against it.
# -DBUILD_DIR=<build folder> -DWORK_DIR=<scratch folder> -DTEST_BINARY=<lumetra_ui_tests>
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/above/prefix)
foreach(guide Help/InstallGuide.md Help/Troubleshooting.md Help/ShowNightRunbook.md Help/FAQ.md
    Help/Looks.md API.md ControlContract.md THIRD_PARTY_NOTICES.md)
  file(WRITE ${WORK_DIR}/Docs/${guide} "# PLANTED\n")
  file(WRITE ${WORK_DIR}/above/Docs/${guide} "# PLANTED\n")
  file(WRITE ${WORK_DIR}/above/${guide} "# PLANTED\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LUMETRA_INSTALL_PREFIX=${prefix}
    QT_QPA_PLATFORM=offscreen ${TEST_BINARY} --gtest_also_run_disabled_tests
    --gtest_filter=HelpWindows.DISABLED_InstalledCopyOpensItsGuides
  RESULT_VARIABLE passed)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT passed EQUAL 0)
  message(FATAL_ERROR "the installed copy's help test failed")
endif()
