# The room's subscriber: GStreamer webrtcbin, included only by src/Platform/RTC. gstreamer-1.0
# names libunwind as a private requirement; where libc++'s LLVM libunwind replaces
# libunwind-dev, the placeholder in cmake/pkgconfig-shims answers for it (searched last).
set(_lumetra_pc_path "$ENV{PKG_CONFIG_PATH}")
set(ENV{PKG_CONFIG_PATH} "${_lumetra_pc_path}:${CMAKE_SOURCE_DIR}/cmake/pkgconfig-shims")
pkg_check_modules(GSTREAMER_RTC REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-sdp-1.0
                  gstreamer-webrtc-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
set(ENV{PKG_CONFIG_PATH} "${_lumetra_pc_path}")
target_link_libraries(lumetra_core PRIVATE PkgConfig::GSTREAMER_RTC)
