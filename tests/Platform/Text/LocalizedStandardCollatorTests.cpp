/*
 * Checks that compare() and sortKey() agree on a file browser's order: the same pairs run through
 * both under one root locale, and a Swedish collator shows that the order follows the locale given
 * to the constructor. A second test pins canonical composition to NFC.
 */
#include "Platform/Text/LocalizedStandardCollator.h"
#include "Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(LocalizedStandardCollator, OrdersNamesAsAFileManagerDoes) {
    const LocalizedStandardCollator root("C.UTF-8");
    // In the third pair the digit runs 1 and 01 have the same value, so the trailing b decides.
    const struct {
        const char* before;
        const char* after;
    } pairs[] = {{"clip 2.mov", "clip 10.mov"},
                 {"alpha.png", "Zeta.png"},
                 {"a1", "a01b"},
                 {"resume.png", "résumé.png"}};
    for (const auto& pair : pairs) {
        EXPECT_LT(root.compare(pair.before, pair.after), 0) << pair.before;
        EXPECT_LT(root.sortKey(pair.before), root.sortKey(pair.after)) << pair.before;
    }
    EXPECT_EQ(root.compare("Loops", "loops"), 0);
    EXPECT_EQ(root.sortKey("Loops"), root.sortKey("loops"));
    // Swedish sorts "ö" after "z".
    const LocalizedStandardCollator swedish("sv_SE.UTF-8");
    EXPECT_GT(swedish.compare("öga", "zebra"), 0);
    EXPECT_LT(root.compare("öga", "zebra"), 0);
}

TEST(UnicodeTextComposition, ComposesCanonically) {
    EXPECT_EQ(UnicodeText::composedNFC("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(UnicodeText::composedNFC("Shows/2024"), "Shows/2024");
    EXPECT_EQ(UnicodeText::composedNFC("\xE2\x84\xAB"), "\xC3\x85") << "the Angstrom sign";
    // The byte FF cannot occur in UTF-8, so it comes back as U+FFFD.
    EXPECT_EQ(UnicodeText::composedNFC("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumetra
