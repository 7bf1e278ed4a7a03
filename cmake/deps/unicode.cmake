# Unicode character properties, case mapping and regular expressions (ICU), for text that must not
# depend on the user's locale and for masking secrets in text that leaves the machine.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU)
# The user locale's collation of file names in the media library (ICU's i18n library).
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU_I18N)
