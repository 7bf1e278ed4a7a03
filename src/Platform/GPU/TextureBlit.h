#pragma once

namespace lumetra {

class Texture;

// Copies source into destination, both of one format: texel for texel when their sizes are
// equal, else scaled to fill the destination with bilinear filtering. False, doing nothing,
// when the formats differ or either is empty. Where the context is current.
bool blitTexture(const Texture& source, Texture& destination);

}  // namespace lumetra
