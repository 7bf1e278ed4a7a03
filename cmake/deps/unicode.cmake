# Unicode character properties and case mapping (ICU's common library), for text that must not
# depend on the user's locale, such as the camera part of a recording's file name.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU)
