/*
 * Reads a text table into looks with their parameters and compares a program's parameter list with
 * it through gtest expectations. Parsing goes line by line, and a parameter line joins the look
 * read last.
 */
#include "TestSupport/LookTable.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace lumetra::testing {

// An index past the end gives an empty word; the static string keeps the returned reference valid.
const std::string& TableLook::word(std::size_t i) const {
    static const std::string none;
    return i < words.size() ? words[i] : none;
}

std::vector<TableLook> readLookTable(const char* text) {
    std::vector<TableLook> looks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) {
            continue;
        }
        if (word == "look") {
            TableLook look;
            // Skipping spaces before the end test keeps trailing blanks from adding an empty word.
            while (in >> std::ws && !in.eof()) {
                std::string next;
                in >> std::quoted(next);
                look.words.push_back(next);
            }
            // Parameter lines before the first look are dropped, since there is no look to hold
            // them.
            looks.push_back(look);
        } else if (!looks.empty()) {
            TableParameter p{.id = word};
            in >> std::quoted(p.title) >> p.lower >> p.upper >> p.format >> p.defaultValue >>
                p.last;
            looks.back().parameters.push_back(p);
        }
    }
    return looks;
}

void expectTableParameter(const TunableParameter& got, const std::string& id,
                          const TableParameter& want, bool visible) {
    SCOPED_TRACE(id);
    EXPECT_EQ(got.id, id);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.range, want.range());
    EXPECT_EQ(got.format, want.format);
    EXPECT_DOUBLE_EQ(got.originalDefault, want.defaultValue);
    EXPECT_DOUBLE_EQ(got.get(), want.defaultValue);
    EXPECT_EQ(got.isVisibleInLibrary, visible);
}

void expectTableParameters(const std::vector<TunableParameter>& got,
                           const std::vector<TableParameter>& want, std::size_t extra) {
    std::size_t expected = extra;
    for (const TableParameter& p : want) {
        expected += p.pixel() ? 2 : 1;
    }
    // Stops here on a wrong count, so the indexing below stays in range. One pixel length, one
    // plain parameter and extra = 1 make 2 + 1 + 1 = 4.
    ASSERT_EQ(got.size(), expected);
    std::size_t at = 0;
    for (const TableParameter& p : want) {
        if (p.pixel()) {
            expectTableParameter(got[at++], p.id, p, false);
            expectTableParameter(got[at++], p.id + "Units", p, true);
        } else {
            expectTableParameter(got[at++], p.id, p, true);
        }
    }
}

}  // namespace lumetra::testing
