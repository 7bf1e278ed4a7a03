# USB cameras: hot-plug events from libudev (V4L2's header comes with the kernel headers).
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(lumetra_core PUBLIC PkgConfig::UDEV)
