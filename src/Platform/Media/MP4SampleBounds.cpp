/*
 * Walks a file's MP4 boxes and refuses tables that declare more entries than their box or the file
 * can hold. The main check steps over the top-level boxes through a callback that fetches bytes at
 * an offset, loads just the moov and moof payloads, and hands them to one Walk; the other entry
 * points supply that callback over memory or a descriptor. Walk recurses through containers and
 * adds up samples over the whole file. A returned string is the reason for refusal; nullopt means
 * no reason was found, also where the data is too short to follow.
 */
#include "Platform/Media/MP4SampleBounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumetra {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Big-endian, as MP4 stores its numbers: 00 00 01 00 reads as 256. The caller makes sure that four
// bytes exist at the offset.
std::uint32_t be32(Bytes bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

std::uint64_t be64(Bytes bytes, std::size_t at) {
    return (std::uint64_t{be32(bytes, at)} << 32) | be32(bytes, at + 4);
}

// type is a view into the bytes the header was read from, so it holds only while they stay
// unchanged; check is done with it before its next read overwrites headerBytes.
struct Header {
    std::string_view type;
    std::uint64_t headerSize = 0;
    std::uint64_t size = 0;  // whole box, clamped to what holds it
};

// The box header at the start of `bytes` (at least 8 of them), inside `room` bytes.
std::optional<Header> readHeader(Bytes bytes, std::uint64_t room) {
    if (bytes.size() < 8 || room < 8) {
        return std::nullopt;
    }
    Header header;
    header.type = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    header.headerSize = 8;
    std::uint64_t size = be32(bytes, 0);
    // A 32-bit size of 1 means the real size follows the type as 64 bits; 0 means the box runs to
    // the end of what holds it.
    if (size == 1) {
        if (bytes.size() < 16 || room < 16) {
            return std::nullopt;
        }
        size = be64(bytes, 8);
        header.headerSize = 16;
    } else if (size == 0) {
        size = room;
    }
    // A size below its own header would make the payload length wrap around and could keep the
    // walks from advancing.
    if (size < header.headerSize) {
        return std::nullopt;
    }
    // A box that declares 500 bytes with 200 left counts as 200, so later offsets stay inside the
    // data.
    header.size = std::min(size, room);
    return header;
}

bool isContainer(std::string_view type) {
    static constexpr std::string_view kinds[] = {"moov", "trak", "mdia", "minf", "stbl",
                                                 "edts", "mvex", "moof", "traf"};
    return std::ranges::find(kinds, type) != std::end(kinds);
}

// Bytes per entry of a table box (version and flags, then a 32-bit count), or 0.
std::uint64_t tableEntryBytes(std::string_view type, std::uint8_t version) {
    if (type == "stts" || type == "ctts" || type == "co64" || type == "sbgp") {
        return 8;
    }
    if (type == "stsc") {
        return 12;
    }
    if (type == "stco" || type == "stss" || type == "stps") {
        return 4;
    }
    if (type == "elst") {
        // Version 1 has two 64-bit times where version 0 has 32-bit ones, plus 4 bytes of rate: 8
        // + 8 + 4 = 20 against 4 + 4 + 4 = 12.
        return version == 1 ? 20 : 12;
    }
    return 0;
}

// One instance serves a whole file: samples_ keeps growing across tracks and fragments, so many
// small declarations add up to a refusal just as a single big one does.
class Walk {
public:
    explicit Walk(std::uint64_t fileSize) : fileSize_(fileSize) {}

    std::optional<std::string> box(Bytes payload, std::string_view type, int depth) {
        if (isContainer(type)) {
            return children(payload, depth + 1);
        }
        if (type == "stsz" || type == "stz2") {
            return sampleSizes(payload, type);
        }
        if (type == "trun") {
            return trackRun(payload);
        }
        // Sample-to-group puts its grouping type (and in version 1 a parameter) first.
        std::size_t countAt = 4;
        if (type == "sbgp") {
            countAt = !payload.empty() && payload[0] == 1 ? 12 : 8;
        }
        if (payload.size() >= countAt + 4) {
            if (const std::uint64_t entry = tableEntryBytes(type, payload[0])) {
                const std::uint64_t count = be32(payload, countAt);
                // Dividing the room gives the number of whole entries that fit: an stts payload of
                // 24 bytes leaves 16 after version and count, so it holds 2, and a count of 3 is
                // refused.
                if (count > (payload.size() - countAt - 4) / entry) {
                    return table(type, count);
                }
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> children(Bytes payload, int depth) {
        // Bounds the recursion. The children of moov are at depth 1 and those of stbl, by the
        // usual path through trak, mdia and minf, at 5; a ninth nested container is refused.
        if (depth > 8) {
            return std::string("boxes nest too deep");
        }
        std::uint64_t at = 0;
        while (at + 8 <= payload.size()) {
            auto header = readHeader(payload.subspan(at), payload.size() - at);
            if (!header) {
                return std::nullopt;
            }
            const auto inner =
                payload.subspan(at + header->headerSize, header->size - header->headerSize);
            if (auto refused = box(inner, header->type, depth)) {
                return refused;
            }
            at += header->size;
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> samples(std::uint64_t count) {
        samples_ += count;
        if (samples_ > MP4SampleBounds::kMaxSamples) {
            return "declares " + std::to_string(samples_) + " samples, more than " +
                   std::to_string(MP4SampleBounds::kMaxSamples);
        }
        // Every sample takes at least one byte of the file.
        if (samples_ > fileSize_) {
            return "declares " + std::to_string(samples_) + " samples in a file of " +
                   std::to_string(fileSize_) + " bytes";
        }
        return std::nullopt;
    }

    static std::string table(std::string_view type, std::uint64_t count) {
        return "its \"" + std::string(type) + "\" table declares " + std::to_string(count) +
               " entries beyond its box";
    }

    std::optional<std::string> sampleSizes(Bytes payload, std::string_view type) {
        if (payload.size() < 12) {
            return std::nullopt;
        }
        const std::uint64_t count = be32(payload, 8);
        std::uint64_t bits = 0;
        if (type == "stsz") {
            // A nonzero sample size in stsz applies to every sample and no table follows, so there
            // is no box length to compare with; just the total in samples limits the count.
            bits = be32(payload, 4) == 0 ? 32 : 0;
        } else {
            // stz2 keeps its field width in the byte before the count. At 4 bits, one byte of
            // table holds 2 sizes.
            bits = payload[7];
        }
        if (bits > 0 && count > (payload.size() - 12) * 8 / bits) {
            return table(type, count);
        }
        return samples(count);
    }

    std::optional<std::string> trackRun(Bytes payload) {
        if (payload.size() < 8) {
            return std::nullopt;
        }
        const std::uint32_t flags = be32(payload, 0) & 0xFFFFFF;
        const std::uint64_t count = be32(payload, 4);
        // An optional data offset and first-sample flags come before the per-sample fields. Flags
        // 0x301 give fixed = 12 and perSample = 8, so a 28-byte payload holds (28 - 12) / 8 = 2
        // samples.
        std::uint64_t fixed = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
        std::uint64_t perSample = 0;
        for (std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) {
            perSample += (flags & bit) ? 4 : 0;
        }
        if (perSample > 0 &&
            (fixed > payload.size() || count > (payload.size() - fixed) / perSample)) {
            return table("trun", count);
        }
        return samples(count);
    }

    const std::uint64_t fileSize_;
    std::uint64_t samples_ = 0;
};

}  // namespace

std::optional<std::string> MP4SampleBounds::check(std::uint64_t fileSize, const ReadAt& read) {
    Walk walk(fileSize);
    std::uint64_t at = 0;
    std::uint64_t boxes = 0;
    std::array<std::uint8_t, 16> headerBytes{};
    while (at + 8 <= fileSize) {
        if (++boxes > kMaxTopLevelBoxes) {
            return "holds more than " + std::to_string(kMaxTopLevelBoxes) + " boxes";
        }
        const std::size_t got = read(at, headerBytes);
        auto header = readHeader(Bytes(headerBytes.data(), got), fileSize - at);
        if (!header) {
            return std::nullopt;
        }
        if (header->type == "moov" || header->type == "moof") {
            const std::uint64_t size = header->size - header->headerSize;
            // Tested before the vector is made, because the size comes from the file.
            if (size > kMaxMetadataBytes) {
                return "its \"" + std::string(header->type) + "\" box of " + std::to_string(size) +
                       " bytes is beyond " + std::to_string(kMaxMetadataBytes);
            }
            std::vector<std::uint8_t> payload(size);
            // A short read shrinks the payload to what arrived, so the vector's zero fill is not
            // taken for box data.
            payload.resize(read(at + header->headerSize, payload));
            if (auto refused = walk.box(payload, header->type, 0)) {
                return refused;
            }
        }
        at += header->size;
    }
    return std::nullopt;
}

std::optional<std::string> MP4SampleBounds::check(std::span<const std::uint8_t> file) {
    return check(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset >= file.size() || into.empty()) {
            return std::size_t{0};
        }
        const std::size_t count = std::min<std::uint64_t>(into.size(), file.size() - offset);
        std::memcpy(into.data(), file.data() + offset, count);
        return count;
    });
}

std::optional<std::string> MP4SampleBounds::checkDescriptor(int fd, std::uint64_t fileSize) {
    return check(fileSize, [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::size_t done = 0;
        // pread leaves the descriptor's position alone. An interrupted call is repeated, partial
        // reads are joined, and the end of the file or an error yields the short count gathered so
        // far.
        while (done < into.size()) {
            const ssize_t got =
                ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += std::size_t(got);
        }
        return done;
    });
}

std::optional<std::string> MP4SampleBounds::checkFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat below then turns
    // it away, as it does directories and devices.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;  // the demuxer reports what cannot be opened
    }
    struct stat status {};
    std::optional<std::string> refused;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        refused = "is no regular file";
    } else {
        refused = checkDescriptor(fd, std::uint64_t(status.st_size));
    }
    ::close(fd);
    return refused;
}

}  // namespace lumetra
