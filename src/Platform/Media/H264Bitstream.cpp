#include "Platform/Media/H264Bitstream.h"

namespace lumetra::H264Bitstream {

namespace {
// Index of the next 00 00 01 at or after from, or the size when there is none.
std::size_t findStartCode(std::span<const std::uint8_t> stream, std::size_t from) {
    for (std::size_t i = from; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            return i;
        }
    }
    return stream.size();
}
}  // namespace

void forEachAnnexBUnit(std::span<const std::uint8_t> stream,
                       const std::function<void(std::span<const std::uint8_t>)>& visit) {
    std::size_t start = findStartCode(stream, 0);
    while (start < stream.size()) {
        const std::size_t begin = start + 3;
        const std::size_t next = findStartCode(stream, begin);
        std::size_t end = next;
        // A four-byte start code and trailing zero bytes belong to no unit.
        while (end > begin && stream[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            visit(stream.subspan(begin, end - begin));
        }
        start = next;
    }
}

void appendLengthPrefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit) {
    const auto length = static_cast<std::uint32_t>(unit.size());
    out.push_back(std::uint8_t(length >> 24));
    out.push_back(std::uint8_t(length >> 16));
    out.push_back(std::uint8_t(length >> 8));
    out.push_back(std::uint8_t(length));
    out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace lumetra::H264Bitstream
