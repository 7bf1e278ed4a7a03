# Media encoding and decoding: FFmpeg's libraries (H.264 through libx264, AAC, MP4 muxing, image
# and video decoding, scaling and resampling).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
target_link_libraries(lumetra_core PUBLIC PkgConfig::FFMPEG)
