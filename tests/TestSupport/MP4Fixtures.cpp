/*
 * Makes small MP4 files by running ffmpeg and takes MP4 files apart at the byte level. cachedMP4
 * turns a recipe into an argument list, names the file by a hash of that list and the rotation,
 * and encodes when no such file exists; copyMP4 gives a test a copy it may damage. topLevelBoxes
 * walks the outermost boxes, and findBox, patchSampleSizes and fragments start from its list.
 * fragments then descends with childBoxes and BoxReader over the file's bytes held in memory.
 */
#include "TestSupport/MP4Fixtures.h"

#include "TestSupport/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

namespace lumetra::testing {

namespace {

// Starts the program named by the first argument and blocks until it ends. A failed start, a death
// by signal and a nonzero exit status all throw, so a caller goes on only after success.
void run(const std::vector<std::string>& arguments) {
    const pid_t pid = spawnTestChild(findOnPath(arguments[0]),
                                     {arguments.begin() + 1, arguments.end()}, {});
    if (pid < 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    // waitpid can return early when a signal interrupts it; status is filled in only once it
    // succeeds.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("ffmpeg failed making a test fixture");
    }
}

// The order matters to ffmpeg: inputs first, then output options, then the output name. Rotation
// is not among the arguments, because cachedMP4 applies it in a second pass.
std::vector<std::string> encodeArguments(const MP4Recipe& recipe, const std::string& output) {
    std::vector<std::string> arguments{"ffmpeg",    "-nostdin", "-hide_banner",
                                       "-loglevel", "error",    "-y"};
    const std::string duration = fmt::format("{}", recipe.seconds);
    if (recipe.video) {
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i",
                          fmt::format("testsrc=size={}x{}:rate=30", recipe.width, recipe.height)});
    }
    if (recipe.audio) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=sample_rate=48000"});
    }
    // Placed after the inputs, the limit applies to the output. The generated sources have no end
    // of their own, so this is what stops the encoding.
    arguments.insert(arguments.end(), {"-t", duration});
    if (recipe.video) {
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-threads",
                                           "1", "-g", "60", "-bf", "0", "-pix_fmt", "yuv420p"});
        if (recipe.noFrames) {
            arguments.insert(arguments.end(), {"-frames:v", "0"});
        }
    }
    if (recipe.audio) {
        arguments.insert(arguments.end(), {"-c:a", "aac"});
    }
    if (recipe.fragmentSeconds) {
        // ffmpeg takes the fragment duration in whole microseconds: 0.5 seconds becomes 500000. A
        // key frame also starts a new fragment.
        arguments.insert(
            arguments.end(),
            {"-movflags", "+frag_keyframe+empty_moov", "-frag_duration",
             fmt::format("{}", static_cast<long long>(*recipe.fragmentSeconds * 1e6))});
    }
    arguments.insert(arguments.end(), {"-f", "mp4", output});
    return arguments;
}

}  // namespace

std::filesystem::path cachedMP4(const MP4Recipe& recipe) {
    const auto folder = std::filesystem::path(LUMETRA_TEST_HELPERS_DIR) / "mp4-fixtures";
    std::filesystem::create_directories(folder);
    std::string key;
    // The output name is left empty, so the key depends on the recipe alone. Changing any encoding
    // argument changes the key, and old files are no longer picked up.
    for (const auto& argument : encodeArguments(recipe, "")) {
        key += argument + " ";
    }
    key += fmt::format("rotate={}", recipe.rotation);
    const auto file = folder / fmt::format("{:016x}.mp4", std::hash<std::string>()(key));
    if (std::filesystem::exists(file)) {
        return file;
    }
    // Parallel test processes may make the same file: each writes its own and renames it in.
    const auto temporary = folder / fmt::format(".{}-{}.mp4", file.stem().string(), ::getpid());
    run(encodeArguments(recipe, temporary.string()));
    // The rotation is written by copying the streams without encoding them again. ffmpeg cannot
    // read and write the same file, hence the second temporary name.
    if (recipe.rotation != 0) {
        const auto rotated = folder / fmt::format(".{}-{}-r.mp4", file.stem().string(), ::getpid());
        run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
             temporary.string(), "-c", "copy", "-metadata:s:v:0",
             fmt::format("rotate={}", recipe.rotation), rotated.string()});
        std::filesystem::rename(rotated, temporary);
    }
    // The final name appears only after all passes have succeeded. A rename within one folder
    // replaces the target in one step, so another process sees a complete file or none.
    std::filesystem::rename(temporary, file);
    return file;
}

std::filesystem::path copyMP4(const MP4Recipe& recipe, const std::filesystem::path& destination) {
    std::filesystem::copy_file(cachedMP4(recipe), destination,
                               std::filesystem::copy_options::overwrite_existing);
    return destination;
}

// Hops from header to header without reading the contents. A box cut off by the end of the file is
// still listed with its declared size, so callers must compare offset + size with the file size
// themselves.
std::vector<MP4Box> topLevelBoxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<MP4Box> boxes;
    const auto total = static_cast<std::int64_t>(std::filesystem::file_size(file));
    std::int64_t offset = 0;
    while (offset + 8 <= total) {
        unsigned char header[16] = {};
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(header), 8);
        // The size is big-endian and counts the header: bytes 00 00 00 18 mean 24, so the next box
        // starts 24 bytes after this one.
        std::int64_t size =
            (std::int64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that
        // the box runs to the end of the file.
        if (size == 1) {
            in.read(reinterpret_cast<char*>(header + 8), 8);
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = (size << 8) | header[i];
            }
        } else if (size == 0) {
            size = total - offset;
        }
        // A box cannot be smaller than its header. Stopping here also keeps a zero or negative
        // size from holding the walk in place or sending it backwards.
        if (size < 8) {
            break;
        }
        boxes.push_back({std::string(reinterpret_cast<char*>(header + 4), 4), offset, size});
        offset += size;
    }
    return boxes;
}

MP4Box findBox(const std::filesystem::path& file, const std::string& type, int n) {
    std::vector<MP4Box> matching;
    for (const auto& box : topLevelBoxes(file)) {
        if (box.type == type) {
            matching.push_back(box);
        }
    }
    if (matching.empty()) {
        throw std::runtime_error("no " + type + " box");
    }
    // With three matches, -1 gives index 3 - 1 = 2. An n out of range in either direction makes
    // at() throw, as a negative one beyond the count wraps to a huge index.
    return n < 0 ? matching.at(matching.size() + n) : matching.at(n);
}

void patchSampleSizes(const std::filesystem::path& file, std::uint32_t size, std::uint32_t count) {
    const MP4Box moov = findBox(file, "moov", 0);
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes(static_cast<std::size_t>(moov.size), '\0');
    io.seekg(moov.offset);
    io.read(bytes.data(), moov.size);
    // Finds the type's four characters by a plain search through the moov, without walking its
    // nested boxes.
    const auto at = bytes.find("stsz");
    if (at == std::string::npos) {
        throw std::runtime_error("no stsz in " + file.string());
    }
    // Writes a big-endian word at an offset counted from the type's characters. Four bytes of type
    // and four of version and flags come first, so the sample size is at 8 and the count at 12.
    auto put = [&](std::size_t offset, std::uint32_t value) {
        const char word[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        io.seekp(moov.offset + std::int64_t(at + offset));
        io.write(word, 4);
    };
    put(8, size);
    put(12, count);
}

void truncateFile(const std::filesystem::path& file, std::int64_t size) {
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
}

namespace {

// Big-endian reads inside one box; past the end they give 0 and mark the reader bad.
struct BoxReader {
    // Held by reference: the bytes must outlive the reader, and end must not lie beyond them.
    const std::vector<unsigned char>& bytes;
    std::int64_t at;
    std::int64_t end;
    bool ok = true;

    std::uint64_t read(int size) {
        if (at + size > end) {
            ok = false;
            // Moving to the end makes later reads fail too, so a field is never taken from the
            // wrong place after a short one.
            at = end;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value = (value << 8) | bytes[std::size_t(at + i)];
        }
        at += size;
        return value;
    }
};

struct ChildBox {
    std::string type;
    std::int64_t body = 0;
    std::int64_t end = 0;
};

// Lists the boxes between two positions and stops at the first that is smaller than its header or
// reaches past the range. Each returned range therefore lies inside the parent's.
std::vector<ChildBox> childBoxes(const std::vector<unsigned char>& bytes, std::int64_t from,
                                 std::int64_t to) {
    std::vector<ChildBox> boxes;
    while (from + 8 <= to) {
        BoxReader header{bytes, from, to};
        const auto size = std::int64_t(header.read(4));
        std::string type(reinterpret_cast<const char*>(&bytes[std::size_t(from + 4)]), 4);
        if (size < 8 || from + size > to) {
            break;
        }
        boxes.push_back({type, from + 8, from + size});
        from += size;
    }
    return boxes;
}

}  // namespace

std::vector<MP4Fragment> fragments(const std::filesystem::path& file, std::uint32_t trackID) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    const auto total = std::int64_t(bytes.size());
    const auto boxes = topLevelBoxes(file);
    std::vector<MP4Fragment> result;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& moof = boxes[i];
        if (moof.type != "moof" || moof.offset + moof.size > total) {
            continue;
        }
        MP4Fragment fragment;
        fragment.offset = moof.offset;
        // The mdat must directly follow the moof; a moof that is the last box is not whole.
        fragment.whole = i + 1 < boxes.size() && boxes[i + 1].type == "mdat" &&
                         boxes[i + 1].offset + boxes[i + 1].size <= total;
        for (const auto& traf : childBoxes(bytes, moof.offset + 8, moof.offset + moof.size)) {
            if (traf.type != "traf") {
                continue;
            }
            // Data offsets count from the start of the moof unless the track's header gives
            // another base.
            std::int64_t base = moof.offset;
            std::uint64_t defaultDuration = 0;
            std::uint64_t defaultSize = 0;
            bool ours = false;
            for (const auto& box : childBoxes(bytes, traf.body, traf.end)) {
                BoxReader r{bytes, box.body, box.end};
                const auto versionAndFlags = std::uint32_t(r.read(4));
                const auto flags = versionAndFlags & 0xFFFFFF;
                const auto version = versionAndFlags >> 24;
                if (box.type == "tfhd") {
                    // Later boxes of this traf count only if the track matches, which relies on
                    // tfhd coming before them.
                    ours = r.read(4) == trackID;
                    // Optional fields are present only when their flag is set and come in this
                    // fixed order. Those not needed are still read, to keep the reader in step.
                    if (flags & 0x1)
                        base = std::int64_t(r.read(8));
                    if (flags & 0x2)
                        r.read(4);
                    if (flags & 0x8)
                        defaultDuration = r.read(4);
                    if (flags & 0x10)
                        defaultSize = r.read(4);
                } else if (ours && box.type == "tfdt") {
                    // Version 1 stores the decode time in 8 bytes, otherwise it takes 4.
                    fragment.start = std::int64_t(r.read(version == 1 ? 8 : 4));
                } else if (ours && box.type == "trun") {
                    const auto count = int(r.read(4));
                    std::int64_t data = base;
                    if (flags & 0x1)
                        data += std::int32_t(r.read(4));
                    if (flags & 0x4)
                        r.read(4);
                    // A declared count may exceed what the box holds; the loop ends once a read
                    // has run past it.
                    for (int k = 0; k < count && r.ok; ++k) {
                        const auto duration = (flags & 0x100) ? r.read(4) : defaultDuration;
                        const auto size = (flags & 0x200) ? r.read(4) : defaultSize;
                        if (flags & 0x400)
                            r.read(4);
                        if (flags & 0x800)
                            r.read(4);
                        fragment.duration += std::int64_t(duration);
                        ++fragment.samples;
                        data += std::int64_t(size);
                        // Counts the sample if its last byte is in the file. With total 1000, data
                        // at 900 and two samples of 60, the ends are 960 and 1020, so one of two
                        // counts.
                        fragment.samplesInFile += data <= total;
                    }
                }
            }
        }
        result.push_back(fragment);
    }
    return result;
}

}  // namespace lumetra::testing
