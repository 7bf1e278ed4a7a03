# Unicode character properties and case mapping (ICU's common library), for text that must not
# depend on the user's locale, such as the camera part of a recording's file name.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU)
# The user locale's collation of file names in the media library (ICU's i18n library).
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU_I18N)
