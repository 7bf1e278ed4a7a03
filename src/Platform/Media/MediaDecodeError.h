#pragma once

#include <string>

namespace lumetra {

// Why a media file gave no picture. The description is a clause that follows the file's path in
// a log line ("declares 60000 × 60000, beyond the decode limit").
struct MediaDecodeError {
    enum class Kind {
        // The file cannot be opened or read.
        unreadable,
        // The content is none of the formats the decoder reads.
        unrecognised,
        // The header declares a picture beyond DecodeLimit.
        beyondDecodeLimit,
        // The file is larger than the decoder may hold in memory.
        fileTooLarge,
        // The content is damaged or no frame decodes.
        undecodable,
    };

    Kind kind = Kind::undecodable;
    std::string description;
};

}  // namespace lumetra
