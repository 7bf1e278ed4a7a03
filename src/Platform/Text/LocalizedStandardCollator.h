#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// The order a file manager lists names in: the user locale's collation (ICU), case and
// nothing finer ignored (secondary strength), runs of digits compared as numbers ("clip 2"
// before "clip 10"). Texts are UTF-8. Thread safe: the collator is only read once made.
class LocalizedStandardCollator {
public:
    // The locale of LC_ALL, else LC_COLLATE, else LANG; the root collation for C, POSIX or none.
    static const LocalizedStandardCollator& user();
    // An ICU or POSIX locale name ("de_DE.UTF-8", "sv"); "" is the root collation.
    explicit LocalizedStandardCollator(const std::string& localeName);
    ~LocalizedStandardCollator();
    LocalizedStandardCollator(const LocalizedStandardCollator&) = delete;
    LocalizedStandardCollator& operator=(const LocalizedStandardCollator&) = delete;

    // Negative, 0 or positive.
    int compare(std::string_view a, std::string_view b) const;
    // Bytes whose plain comparison orders texts as compare does: for sorting many names.
    std::string sortKey(std::string_view text) const;

private:
    struct Private;
    Private* state_;
};

}  // namespace lumetra
