#pragma once

#include "UI/Pairing/PairingFacts.h"
#include "UI/Pairing/PairingQRCardModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The pairing sheet's information column for one mode and one reading of the facts. Pure.
struct PairingSheetModel {
    static constexpr int width = 620;
    static constexpr int height = 410;
    static constexpr int qrSide = 220;
    static constexpr std::string_view title = "Pair a Camera";
    static constexpr std::string_view closeLabel = "Close pairing";
    static constexpr std::string_view joinsAsPrefix = "This phone joins as ";

    struct Heading {
        std::string_view title;
        std::string_view subtitle;
        std::string_view note;
        bool operator==(const Heading&) const = default;
    };
    struct InfoRow {
        std::string label;
        std::string value;
        bool accent = false;
        bool operator==(const InfoRow&) const = default;
    };
    struct Column {
        Heading heading;
        // Web mode: the address to open and the note under it.
        std::string address;
        std::string_view note;
        // Native mode: the IP and the room.
        std::vector<InfoRow> rows;
        std::string joinsAs;
        bool operator==(const Column&) const = default;
    };

    static Column column(PairingQRCardModel::Mode mode, const PairingFacts& facts);
};

}  // namespace lumetra
