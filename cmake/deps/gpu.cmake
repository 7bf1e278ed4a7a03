# GPU and image layer: headless EGL contexts and GL loaded through libepoxy.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(lumetra_core PUBLIC PkgConfig::EGL PkgConfig::EPOXY)
