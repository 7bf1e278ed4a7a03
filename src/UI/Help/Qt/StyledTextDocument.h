#pragma once

#include "UI/Help/StyledText.h"

class QTextDocument;

namespace lumetra {

// Fills a text document with styled text: each "\n" without attributes starts a new block, a
// block takes the paragraph style of its runs, and link runs become anchors. Sizes are logical
// pixels (fractional ones rounded to whole pixels, as fonts take pixel sizes). Main thread.
void fillDocument(QTextDocument& document, const StyledText& text);

}  // namespace lumetra
