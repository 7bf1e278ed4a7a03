#pragma once

#include "CameraBookkeeping/CameraEvent.h"
#include "Diagnostics/PerfSnapshot.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/UUID.h"
#include "Recording/FrameCounts.h"
#include "Recording/Recording.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// One line of a session's "_perf.jsonl".
struct PerfSample {
    double t = 0;
    std::string at;
    PerfSnapshot perf;

    // Compact JSON with sorted keys, then one line feed; empty when it cannot be encoded.
    std::string line() const;
};

// The report a recording session leaves beside its clips ("_report.json"), and the file-name
// stem its two telemetry files share. Values and pure functions; any thread.
struct SessionReport {
    struct FileInput {
        Recording recording;
        std::int64_t framesWritten = 0;
        std::int64_t framesDropped = 0;
        // True for a clip whose writer had not finished at quit.
        std::optional<bool> truncated;
        // What became of every frame offered, when the writer counted it.
        std::optional<FrameCounts> frameCounts;
        bool operator==(const FileInput&) const = default;
    };
    struct File {
        std::string fileName;
        std::string identity;
        std::string label;
        std::int64_t sizeBytes = 0;
        double durationSeconds = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t framesWritten = 0;
        std::int64_t framesDropped = 0;
        double avgFPS = 0;
        std::optional<bool> truncated;
        // Encoded as "frames": offered, written, repeated and each reason of a drop.
        std::optional<FrameCounts> frameCounts;
        bool operator==(const File&) const = default;
    };
    struct PerfSummary {
        std::int64_t samples = 0;
        double renderFPSMin = 0;
        double renderFPSMedian = 0;
        double frameP95MsMax = 0;
        std::string thermalWorst = "nominal";
        double footprintMBMax = 0;
        bool operator==(const PerfSummary&) const = default;
    };
    struct Event {
        double t = 0;
        std::string identity;
        CameraEvent::Kind kind = CameraEvent::Kind::join;
        std::optional<std::string> detail;
        bool operator==(const Event&) const = default;
    };

    std::int64_t schemaVersion = 1;
    std::string sessionID;
    std::string startedAt;
    std::string stoppedAt;
    double durationSeconds = 0;
    std::vector<File> files;
    PerfSummary perf;
    std::vector<Event> cameraEvents;
    std::map<std::string, std::int64_t> usbCaptureDropped;
    std::int64_t flashGuardHeldFrames = 0;

    // "yyyy-MM-dd_HH-mm-ss" in local time, "_session-", and the first 8 characters of the
    // identifier's upper-case form.
    static std::string stem(const UUID& sessionID, WallClockTime startedAt);
    static PerfSummary summarize(const std::vector<PerfSample>& samples);
    static SessionReport build(const UUID& sessionID, WallClockTime startedAt,
                               WallClockTime stoppedAt, const std::vector<FileInput>& files,
                               const std::vector<PerfSample>& samples,
                               const std::vector<Event>& events, std::int64_t flashGuardHeldFrames);
    // Pretty-printed JSON with sorted keys; "{}" if encoding fails.
    std::string encoded() const;

    // Times 100, halves away from zero, over 100; 0 where not finite.
    static double roundedToHundredths(double value);
};

}  // namespace lumetra
