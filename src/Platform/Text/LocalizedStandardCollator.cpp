/*
 * Orders names with an ICU collator that is opened and configured in the constructor and closed in
 * the destructor. compare asks ICU directly, while sortKey turns one text into bytes that can be
 * compared many times without ICU. If no collator could be opened, both fall back to the plain
 * bytes of the text and so still agree with each other.
 */
#include "Platform/Text/LocalizedStandardCollator.h"

#include "Platform/Text/TextLocale.h"
#include "Platform/Text/UnicodeText.h"

#include <unicode/ucol.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lumetra {

struct LocalizedStandardCollator::Private {
    // Owned; null when neither the named locale nor the root collation could be opened.
    UCollator* collator = nullptr;
};

namespace {

// "de_DE.UTF-8@euro" is "de_DE" to ICU; C and POSIX are the root collation.
std::string icuLocale(std::string name) {
    // Cuts at whichever mark comes first, so "de_DE@euro" loses its modifier too.
    if (const auto cut = name.find_first_of(".@"); cut != std::string::npos) {
        name.resize(cut);
    }
    if (name == "C" || name == "POSIX") {
        return "";
    }
    return name;
}

}  // namespace

const LocalizedStandardCollator& LocalizedStandardCollator::user() {
    // Made on the first call, when the environment is read; later changes to the variables have no
    // effect.
    static const LocalizedStandardCollator collator(TextLocale::environmentName("LC_COLLATE"));
    return collator;
}

LocalizedStandardCollator::LocalizedStandardCollator(const std::string& localeName)
    : state_(new Private) {
    UErrorCode status = U_ZERO_ERROR;
    state_->collator = ucol_open(icuLocale(localeName).c_str(), &status);
    if (U_FAILURE(status)) {
        // ICU functions do nothing when handed a failed status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        state_->collator = ucol_open("", &status);
    }
    if (state_->collator != nullptr) {
        // Secondary strength still tells accents apart: "a" and "A" are equal, "a" and "á" are
        // not.
        ucol_setStrength(state_->collator, UCOL_SECONDARY);
        ucol_setAttribute(state_->collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    }
}

LocalizedStandardCollator::~LocalizedStandardCollator() {
    if (state_->collator != nullptr) {
        ucol_close(state_->collator);
    }
    delete state_;
}

int LocalizedStandardCollator::compare(std::string_view a, std::string_view b) const {
    if (state_->collator == nullptr) {
        return a.compare(b);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(state_->collator, a.data(), std::int32_t(a.size()), b.data(),
                         std::int32_t(b.size()), &status);
    if (U_FAILURE(status)) {
        return a.compare(b);
    }
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string LocalizedStandardCollator::sortKey(std::string_view text) const {
    if (state_->collator == nullptr) {
        return std::string(text);
    }
    const std::u16string units = UnicodeText::utf16(text);
    // A first guess at the size: 4 UTF-16 units get 4 * 4 + 16 = 32 bytes.
    std::vector<std::uint8_t> key(units.size() * 4 + 16);
    std::int32_t length =
        ucol_getSortKey(state_->collator, reinterpret_cast<const UChar*>(units.data()),
                        std::int32_t(units.size()), key.data(), std::int32_t(key.size()));
    // When the buffer is too small, ICU returns the length it needs, so a second call with that
    // size gets the whole key.
    if (length > std::int32_t(key.size())) {
        key.resize(std::size_t(length));
        length = ucol_getSortKey(state_->collator, reinterpret_cast<const UChar*>(units.data()),
                                 std::int32_t(units.size()), key.data(), length);
    }
    // The key ends in a zero byte, which ucol_getSortKey counts.
    return std::string(reinterpret_cast<const char*>(key.data()),
                       length > 0 ? std::size_t(length - 1) : 0);
}

}  // namespace lumetra
