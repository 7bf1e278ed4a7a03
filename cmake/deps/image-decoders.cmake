# Still and animated image decoding beside FFmpeg: libwebp's animation decoder (FFmpeg 5.1 cannot
# decode animated WebP) and libheif for HEIF/HEIC.
pkg_check_modules(IMAGE_DECODERS REQUIRED IMPORTED_TARGET libwebpdemux libwebp libheif)
target_link_libraries(lumetra_core PUBLIC PkgConfig::IMAGE_DECODERS)
