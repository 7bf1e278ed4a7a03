# Unicode character properties, case mapping and regular expressions (ICU), for text that must not
# depend on the user's locale and for masking secrets in text that leaves the machine.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(lumetra_core PUBLIC PkgConfig::ICU)
