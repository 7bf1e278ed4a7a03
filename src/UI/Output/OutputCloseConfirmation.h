#pragma once

#include <cstdint>

namespace lumetra {

// Whether closing the output window asks first: in full screen, or on a screen other than the
// primary while cameras are receiving. Anything else closes without a question.
inline bool outputCloseNeedsQuestion(bool fullscreen, bool hasScreen, bool onPrimaryScreen,
                                     std::int64_t camerasReceiving) {
    return fullscreen || (hasScreen && !onPrimaryScreen && camerasReceiving > 0);
}

}  // namespace lumetra
