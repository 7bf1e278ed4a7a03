/*
 * Checks that upper-casing uses the full Unicode mapping whatever the process locale is, and that
 * lower-casing works through code points and back to UTF-8.
 */
#include "Platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <clocale>

namespace lumetra {
namespace {

TEST(UnicodeTextTests, UpperCasingIsFullAndNotBoundToALanguage) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A Turkish locale must not turn i into İ.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    for (const Case& c :
         {Case{"Auto", "AUTO"}, Case{"straße", "STRASSE"}, Case{"istanbul", "ISTANBUL"},
          Case{"ǆ é 1", "Ǆ É 1"}, Case{"", ""}, Case{"a\xff", "A\xef\xbf\xbd"}}) {
        EXPECT_EQ(UnicodeText::uppercasedUTF8(c.text), c.expected) << c.text;
    }
    // The locale belongs to the whole process and would otherwise stay Turkish for later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(UnicodeText::utf8(UnicodeText::lowercased(UnicodeText::codePoints("ÀB"))), "àb");
}

}  // namespace
}  // namespace lumetra
