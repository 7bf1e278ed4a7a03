# Audio capture (PulseAudio client, threaded main loop) and the analysis FFT (FFTW3, single precision).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(lumetra_core PUBLIC PkgConfig::PULSE PkgConfig::FFTW3F)
