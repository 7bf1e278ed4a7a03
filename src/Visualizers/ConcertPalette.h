#pragma once

#include <array>
#include <string_view>

namespace lumetra {

// One named stage-light palette: four colours (straight red, green, blue, 0 to 1) that the
// palette grade lays over a picture's shadows, middle tones, highlights and upper tones.
struct ConcertPalette {
    using RGB = std::array<double, 3>;

    std::string_view name;
    RGB shadow;
    RGB mid;
    RGB highlight;
    // Added as a narrow band just below the brightest tones.
    RGB accent;
};

}  // namespace lumetra
