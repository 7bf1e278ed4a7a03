# Frame sharing: a PipeWire video source, included only by src/Platform/Media.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
target_link_libraries(lumetra_core PRIVATE PkgConfig::PIPEWIRE)
