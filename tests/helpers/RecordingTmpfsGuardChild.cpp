// "recording-tmpfs-guard <mount-point> <copy-folder> <report>": in a mount namespace of its own
// (and a user namespace when not root), mounts a 64 MiB tmpfs at the mount point and runs a
// recording store there with its floors scaled down (40 MiB to start, 12 MiB hard). A filler
// file first leaves too little to start; then a session of the output and a camera records
// while the filler grows until the guard stops everything. The recordings and the index are
// copied to the copy folder, and what the store said goes to the report, one "key value" line
// each. Exits 77 (with a "skip" line) where the namespace or the mount cannot be had.
#include "TestChild.h"

#include "ChildRecordingStore.h"

#include "Render/ProgramFrame.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace lumetra;

constexpr std::int64_t MiB = std::int64_t(1) << 20;

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    return bool(file);
}

std::string enterNamespaces() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno);
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNS) refused: ") +
                   std::strerror(errno);
        }
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "the user namespace's maps cannot be written";
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making / private refused: ") + std::strerror(errno);
    }
    return {};
}

void appendBytes(const std::filesystem::path& file, std::int64_t bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::string chunk(std::size_t(MiB), 'x');
    for (std::int64_t written = 0; written < bytes; written += MiB) {
        out.write(chunk.data(), std::streamsize(std::min(MiB, bytes - written)));
    }
}

std::shared_ptr<PixelBuffer> noise(std::mt19937& random, int width, int height) {
    auto buffer =
        std::make_shared<PixelBuffer>(*PixelBuffer::make(width, height, PixelFormat::rgba));
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
        for (int x = 0; x < 4 * width; ++x) {
            row[x] = x % 4 == 3 ? 255 : std::uint8_t(random());
        }
    }
    return buffer;
}

int recordingTmpfsGuard(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    const std::filesystem::path mountPoint = argv[2];
    const std::filesystem::path copies = argv[3];
    std::ofstream report(argv[4]);
    // Before any thread exists: threads made later share the new namespaces.
    if (auto refused = enterNamespaces(); !refused.empty()) {
        report << "skip " << refused << "\n";
        return 77;
    }
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64m") != 0) {
        report << "skip mounting a tmpfs refused: " << std::strerror(errno) << "\n";
        return 77;
    }
    const auto folder = mountPoint / "Lumetra";
    std::filesystem::create_directories(folder);
    const auto filler = mountPoint / "filler";

    auto queue = std::make_shared<ManualMainQueue>();
    EventLog eventLog;
    auto store = makeChildRecordingStore(folder, queue, eventLog);
    store->freeSpaceFloorBytes = 40 * MiB;
    store->hardFreeSpaceFloorBytes = 12 * MiB;

    // Too little to start.
    appendBytes(filler, 34 * MiB);
    const bool refusedStart = !store->startRecordingSession({{"cam", "Cam"}}, true, {});
    report << "refused " << refusedStart << "\n";
    report << "refusedText " << store->lastError().value_or("") << "\n";
    // Room to start, a little above the floor.
    std::filesystem::resize_file(filler, 20 * MiB);

    if (!store->startRecordingSession({{"cam", "Cam"}}, true, {})) {
        report << "started 0\n";
        return 1;
    }
    report << "started 1\n";
    std::mt19937 random(7);
    int warnings = 0;
    bool warned = false;
    std::int64_t frames = 0;
    for (; store->hasActiveTargets() && frames < 30 * 120; ++frames) {
        const auto camera = noise(random, 160, 90);
        const auto output = noise(random, 160, 90);
        store->appendCameraFrame("cam", Image().withCPUPixels(camera->pixels(), camera));
        store->appendOutputFrame(ProgramFrame{output, frames, {}}, std::nullopt, queue->now());
        queue->advance(1.0 / 30);
        // A megabyte a second: between two checks, 5 s apart, less than the hard floor goes.
        if (frames % 30 == 29) {
            appendBytes(filler, MiB);
        }
        store->checkFreeSpaceIfDue();
        const bool warning = store->lowDiskWarning().has_value();
        warnings += warning && !warned;
        warned = warning;
    }
    report << "frames " << frames << "\n";
    report << "stopped " << !store->hasActiveTargets() << "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (store->hasRecordingsInFlight() && std::chrono::steady_clock::now() < deadline) {
        queue->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    queue->runUntilIdle();
    store->flushIndexWrites();
    report << "inFlight " << store->hasRecordingsInFlight() << "\n";
    report << "warnings " << warnings << "\n";
    report << "lastError " << store->lastError().value_or("") << "\n";
    for (const auto& [target, text] : store->recordingFailures()) {
        report << "failure " << target.name() << ": " << text << "\n";
    }
    for (const auto& row : store->recordings()) {
        report << "row " << row.fileName << "\n";
    }
    std::filesystem::create_directories(copies);
    // The session's telemetry may still be written by its own queue: an atomic write's
    // temporary (".name.tmp-…") can vanish between the listing and its copy, and is not kept.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".")) {
            continue;
        }
        std::filesystem::copy_file(entry.path(), copies / entry.path().filename());
    }
    return 0;
}

const int registered = registerTestChildMode("recording-tmpfs-guard", recordingTmpfsGuard);

}  // namespace
