#pragma once

#include "Compositions/CameraComposition.h"

#include <nlohmann/json.hpp>

namespace lumetra {

// The JSON of "compositions.json": keys are the field names, UUIDs upper case (read in either
// case), dates in the coder's style. Decoding throws JSONDecodingError on anything unreadable.
void to_json(nlohmann::json& json, const NormalizedRect& rect);
void from_json(const nlohmann::json& json, NormalizedRect& rect);
void to_json(nlohmann::json& json, const CompositionSlotSource& source);
void from_json(const nlohmann::json& json, CompositionSlotSource& source);
void to_json(nlohmann::json& json, const CompositionSlot& slot);
void from_json(const nlohmann::json& json, CompositionSlot& slot);
void to_json(nlohmann::json& json, const CameraComposition& composition);
void from_json(const nlohmann::json& json, CameraComposition& composition);

}  // namespace lumetra
