/*
 * Builds a colour matrix that copies the mask's red into green and blue.
 */
#include "Visualizers/PersonGate.h"

namespace lumetra {

Image personGateMask(const Image& personMask, double gate) {
    ColorMatrix m;
    m.r = {1, 0, 0, 0};
    m.g = {1, 0, 0, 0};
    m.b = {1, 0, 0, 0};
    // A gate of 0.25 keeps a quarter of the alpha; from 1 upwards the matrix's default alpha row
    // stays.
    if (gate < 1) {
        m.a = {0, 0, 0, float(gate)};
    }
    return personMask.colorMatrixed(m);
}

}  // namespace lumetra
