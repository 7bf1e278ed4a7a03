#pragma once

// Tables of looks for table tests, written as text: a look line, the word "look" followed by
// its words (a quoted name counts as one word), then one line per parameter:
//
//   look viz-razor-bloom "Razor Bloom" razorBloom screen low listed
//     threshold "Threshold" 0 1 %.2f 0.56 no
//
// A parameter line is its identifier, quoted title, range, format, default and a last word
// ("yes" for a pixel length, the look's own meaning otherwise).

#include "Styles/TunableParameter.h"

#include <string>
#include <vector>

namespace lumetra::testing {

struct TableParameter {
    std::string id, title, format;
    double lower = 0, upper = 0, defaultValue = 0;
    std::string last;

    bool pixel() const { return last == "yes"; }
    ParameterRange range() const { return {lower, upper}; }
};

struct TableLook {
    // The words after "look".
    std::vector<std::string> words;
    std::vector<TableParameter> parameters;

    const std::string& word(std::size_t i) const;
};

std::vector<TableLook> readLookTable(const char* text);

// Expects a look's parameter to be the table's: identifier, title, range, format, default (also
// its current value) and library listing.
void expectTableParameter(const TunableParameter& got, const std::string& id,
                          const TableParameter& want, bool visible);

// Expects a look's parameter list to be the table's in order, a pixel length as its hidden
// legacy parameter and its visible "Units" one; `extra` more follow.
void expectTableParameters(const std::vector<TunableParameter>& got,
                           const std::vector<TableParameter>& want, std::size_t extra = 0);

}  // namespace lumetra::testing
