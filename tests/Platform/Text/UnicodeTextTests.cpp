/*
 * Exercises the UnicodeText functions on UTF-8 literals: full case mapping that ignores the
 * process locale, grapheme clusters, White_Space trimming, numeric values, and a comparison that
 * ignores case and takes digit runs as numbers.
 */
#include "Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <vector>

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
    // Full mapping may lengthen the text: ß becomes two letters. The byte FF, which is never valid
    // UTF-8, becomes U+FFFD instead of ending the conversion.
    for (const Case& c :
         {Case{"Auto", "AUTO"}, Case{"straße", "STRASSE"}, Case{"istanbul", "ISTANBUL"},
          Case{"ǆ é 1", "Ǆ É 1"}, Case{"", ""}, Case{"a\xff", "A\xef\xbf\xbd"}}) {
        EXPECT_EQ(UnicodeText::uppercasedUTF8(c.text), c.expected) << c.text;
    }
    // setlocale changes the whole process, so the locale is put back before other tests run in it.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(UnicodeText::utf8(UnicodeText::lowercased(UnicodeText::codePoints("ÀB"))), "àb");
}

TEST(UnicodeTextTests, GraphemesWhitespaceAndNumericValues) {
    // A flag, a skin-toned thumb, a family joined by ZWJ and an e with a combining acute.
    const std::string flag = "\U0001F1EB\U0001F1F7";
    const std::string thumb = "\U0001F44D\U0001F3FD";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string accented = "e\u0301";
    const std::string text = flag + thumb + family + accented + "x";
    EXPECT_EQ(UnicodeText::graphemeCount(text), 5u);
    // Prefixes are cut by cluster, not by code point: these three clusters hold 2 + 2 + 5 = 9 code
    // points.
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 3), flag + thumb + family);
    // The text has only 5 clusters, so asking for 9 gives all of it.
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 9), text);
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 0), "");
    EXPECT_EQ(UnicodeText::graphemeCount(""), 0u);

    EXPECT_EQ(UnicodeText::trimmedWhitespace(" \t\n\u00A0\u2028 a b\u3000\r\n"), "a b");
    EXPECT_EQ(UnicodeText::trimmedWhitespace("\n \u0085"), "");
    EXPECT_EQ(UnicodeText::trimmedWhitespace("\u200Bx"), "\u200Bx") << "not White_Space";

    // More than decimal digits count: an Arabic-Indic three, one half, the Roman numeral twelve
    // and the Chinese three have numeric values too.
    for (char32_t numeric : {U'7', U'\u0663', U'\u00BD', U'\u216B', U'\u4E09'}) {
        EXPECT_TRUE(UnicodeText::hasNumericValue(numeric)) << static_cast<int>(numeric);
    }
    EXPECT_FALSE(UnicodeText::hasNumericValue(U'b'));
    EXPECT_EQ(UnicodeText::lowercasedUTF8("ÉCLAIR"), "éclair");
}

TEST(UnicodeText, ComparesIgnoringCaseAndDigitRunsByValue) {
    using UnicodeText::compareCaseInsensitiveNumeric;
    struct Case {
        const char* a;
        const char* b;
        std::weak_ordering order;
    };
    // Equivalent does not mean identical: cam007 and cam7 tie because both runs are worth 7. The
    // runs of more than 20 digits exceed 64 bits, so their order cannot come from converting them
    // to an integer.
    for (const auto& c : std::vector<Case>{
             {"camera-2", "camera-10", std::weak_ordering::less},
             {"camera-10", "camera-2", std::weak_ordering::greater},
             {"Camera-3", "camera-3", std::weak_ordering::equivalent},
             {"cam007", "cam7", std::weak_ordering::equivalent},
             {"cam7b", "cam7a", std::weak_ordering::greater},
             {"camera", "camera-1", std::weak_ordering::less},
             {"", "", std::weak_ordering::equivalent},
             {"a99999999999999999999999", "a100000000000000000000000", std::weak_ordering::less},
             {"\xc3\x84rger", "\xc3\xa4rger", std::weak_ordering::equivalent},  // Ä, ä
             {"b", "A", std::weak_ordering::greater},
         }) {
        EXPECT_TRUE(compareCaseInsensitiveNumeric(c.a, c.b) == c.order) << c.a << " " << c.b;
    }
}

}  // namespace
}  // namespace lumetra
