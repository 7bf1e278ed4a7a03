/*
 * Computes a session's report from its clips, performance samples and camera events, and turns the
 * report and the single samples into JSON text. build fills in a complete report, using summarize
 * for the performance part and rounding as it goes; encoded then only lays those values out. No
 * file is written here: callers get strings, and where telemetryJSON returns nothing they get an
 * empty sample line or a "{}" report.
 */
#include "Recording/SessionReport.h"

#include "Platform/Text/ISO8601.h"
#include "Recording/RecordingSession.h"
#include "Recording/TelemetryJSON.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace lumetra {

// The text becomes the "kind" of an event in the report. The switch has no default, so a compiler
// that warns about unhandled enumerators points here when a Kind is added; the return after it
// covers a value outside the enumerators.
const char* CameraEvent::name(Kind kind) {
    switch (kind) {
        case Kind::join:
            return "join";
        case Kind::leave:
            return "leave";
        case Kind::failover:
            return "failover";
    }
    return "join";
}

namespace {

// A real number as the files write it: 0 where it is not finite.
double finite(double value) {
    // JSON has no NaN or infinity, and nlohmann::json writes them as null where a reader expects a
    // number.
    return std::isfinite(value) ? value : 0;
}

// The snapshot at the precision it holds, unlike its rounded "/perf" form.
nlohmann::json perfJSON(const PerfSnapshot& snapshot) {
    // Every element is a pair that starts with a string, which is what makes nlohmann::json build
    // an object from this list and not an array.
    return nlohmann::json{
        {"cameraReceiveFPS", snapshot.cameraReceiveFPS},
        {"camerasConnected", snapshot.camerasConnected},
        {"camerasShown", snapshot.camerasShown},
        {"fdSoftLimit", snapshot.fdSoftLimit},
        {"footprintMB", snapshot.footprintMB},
        {"frameAvgMs", snapshot.frameAvgMs},
        {"frameP95Ms", snapshot.frameP95Ms},
        {"gpuMsPerFrame", snapshot.gpuMsPerFrame},
        {"mainQueueHopP95Ms", snapshot.mainQueueHopP95Ms},
        {"peakFootprintMB", snapshot.peakFootprintMB},
        {"recordingFramesDropped", snapshot.recordingFramesDropped},
        {"recordingGpuMsPerFrame", snapshot.recordingGpuMsPerFrame},
        {"renderFPS", snapshot.renderFPS},
        {"renderScale", snapshot.renderScale},
        {"renderScaleNotchChanges", snapshot.renderScaleNotchChanges},
        {"serverState", snapshot.serverState},
        {"thermalState", snapshot.thermalState},
        {"uptimeSeconds", snapshot.uptimeSeconds},
        {"usbCaptureDropped", snapshot.usbCaptureDropped},
    };
}

// Orders the thermal states so that they can be compared. Any other text, "nominal" included,
// ranks 0 and so never displaces a worse state.
int thermalRank(const std::string& state) {
    if (state == "fair")
        return 1;
    if (state == "serious")
        return 2;
    if (state == "critical")
        return 3;
    return 0;
}

}  // namespace

double SessionReport::roundedToHundredths(double value) {
    // The check follows the arithmetic so that it also catches an overflow: 1e307 is finite, but
    // times 100 it is not, and the result is 0. An ordinary value such as 59.946 goes through
    // 5994.6 and 5995 to 59.95.
    const double rounded = std::round(value * 100) / 100;
    return std::isfinite(rounded) ? rounded : 0;
}

std::string PerfSample::line() const {
    // A snapshot number that is not finite fails the line rather than turning into null.
    auto text = telemetryJSON({{"at", at}, {"perf", perfJSON(perf)}, {"t", finite(t)}}, false);
    return text ? *text + "\n" : std::string();
}

// The identifier's part keeps apart two sessions that start within the same second.
std::string SessionReport::stem(const UUID& sessionID, WallClockTime startedAt) {
    return RecordingSession::fileTimeStamp(startedAt) + "_session-" +
           sessionID.string().substr(0, 8);
}

SessionReport::PerfSummary SessionReport::summarize(const std::vector<PerfSample>& samples) {
    PerfSummary summary;
    // Without samples the defaults stand: zeros, and "nominal" as the worst thermal state. The
    // calls to front() below rely on this return.
    if (samples.empty()) {
        return summary;
    }
    summary.samples = static_cast<std::int64_t>(samples.size());
    std::vector<double> fps;
    fps.reserve(samples.size());
    // The maxima start from the first sample and not from 0, so each result is a value that was
    // really measured.
    double p95 = samples.front().perf.frameP95Ms;
    double footprint = samples.front().perf.footprintMB;
    summary.thermalWorst = samples.front().perf.thermalState;
    for (const auto& sample : samples) {
        fps.push_back(sample.perf.renderFPS);
        p95 = std::max(p95, sample.perf.frameP95Ms);
        footprint = std::max(footprint, sample.perf.footprintMB);
        // Only a strictly higher rank replaces the state, so among equals the earliest sample's
        // text stays.
        if (thermalRank(sample.perf.thermalState) > thermalRank(summary.thermalWorst)) {
            summary.thermalWorst = sample.perf.thermalState;
        }
    }
    std::sort(fps.begin(), fps.end());
    const std::size_t n = fps.size();
    summary.renderFPSMin = roundedToHundredths(fps.front());
    // An even count has two middle values, and their mean is the median: 30, 58, 59 and 60 give
    // (58 + 59) / 2 = 58.5. With 30, 58 and 60 it is fps[1], 58. Both this and the minimum need
    // the sorted order.
    summary.renderFPSMedian =
        roundedToHundredths(n % 2 == 1 ? fps[n / 2] : (fps[n / 2 - 1] + fps[n / 2]) / 2);
    summary.frameP95MsMax = roundedToHundredths(p95);
    summary.footprintMBMax = roundedToHundredths(footprint);
    return summary;
}

SessionReport SessionReport::build(const UUID& sessionID, WallClockTime startedAt,
                                   WallClockTime stoppedAt, const std::vector<FileInput>& files,
                                   const std::vector<PerfSample>& samples,
                                   const std::vector<Event>& events,
                                   std::int64_t flashGuardHeldFrames) {
    SessionReport report;
    for (const auto& input : files) {
        const auto& recording = input.recording;
        File file;
        file.fileName = recording.fileName;
        // The output's own identity is empty, so the report needs a word for it. A camera appears
        // under its bare identity, without the "camera:" that key() puts in front.
        file.identity = recording.target.isOutput() ? "output" : recording.target.identity();
        file.label = recording.displayLabel;
        file.sizeBytes = recording.sizeBytes;
        file.durationSeconds = roundedToHundredths(recording.durationSeconds);
        file.width = recording.width;
        file.height = recording.height;
        file.framesWritten = input.framesWritten;
        file.framesDropped = input.framesDropped;
        // The writer's own counts, when there are any, replace the two plain totals set just
        // above.
        if (input.frameCounts) {
            // A copy, because notWritten is raised below. With 100 offered, 90 written, 4 repeated
            // and dropped() at 3, the 3 left over are added to it; if the parts add up to more
            // than offered, max makes the addition 0.
            FrameCounts counts = *input.frameCounts;
            // Frames still on their way to the writer when it finished (a read-back in flight)
            // were never written either.
            counts.notWritten += std::max<std::int64_t>(
                0, counts.offered - counts.written - counts.repeated - counts.dropped());
            file.framesWritten = counts.written;
            file.framesDropped = counts.dropped();
            file.frameCounts = counts;
        }
        // Divides by the exact duration, not the rounded one in the file entry: 300 frames in
        // 10.004 seconds give 29.99, where 10.00 would give 30. A clip of 0.004 seconds has a
        // rounded duration of 0, so the rounded value could not serve as a divisor at all.
        file.avgFPS = recording.durationSeconds > 0
                          ? roundedToHundredths(static_cast<double>(file.framesWritten) /
                                                recording.durationSeconds)
                          : 0;
        // Tests whether the input holds a value, not what it is: an explicit false still overrides
        // the recording's own flag.
        file.truncated = input.truncated ? input.truncated : recording.truncated;
        report.files.push_back(std::move(file));
    }
    // SessionTelemetryRecorder passes the files in the order their writers settled, which can
    // differ from run to run. Sorting by name gives the report a steady order, and equal names
    // keep the order they came in.
    std::stable_sort(report.files.begin(), report.files.end(),
                     [](const File& a, const File& b) { return a.fileName < b.fileName; });
    report.sessionID = sessionID.string();
    report.startedAt = formatISO8601(startedAt);
    report.stoppedAt = formatISO8601(stoppedAt);
    // These are wall-clock times, so a clock set back during the session can put the stop before
    // the start; the duration is then 0 and not negative.
    const double seconds = std::chrono::duration<double>(stoppedAt - startedAt).count();
    report.durationSeconds = roundedToHundredths(std::max(0.0, seconds));
    report.perf = summarize(samples);
    report.cameraEvents = events;
    // The last sample's counts stand for the whole session and are not summed, so samples must
    // arrive in time order. Without samples the map stays empty.
    if (!samples.empty()) {
        report.usbCaptureDropped = samples.back().perf.usbCaptureDropped;
    }
    report.flashGuardHeldFrames = flashGuardHeldFrames;
    return report;
}

std::string SessionReport::encoded() const {
    try {
        auto fileList = nlohmann::json::array();
        for (const auto& file : files) {
            nlohmann::json entry{{"avgFPS", finite(file.avgFPS)},
                                 {"durationSeconds", finite(file.durationSeconds)},
                                 {"fileName", file.fileName},
                                 {"framesDropped", file.framesDropped},
                                 {"framesWritten", file.framesWritten},
                                 {"height", file.height},
                                 {"identity", file.identity},
                                 {"label", file.label},
                                 {"sizeBytes", file.sizeBytes},
                                 {"width", file.width}};
            // The key is left out when nothing is known, so a reader can tell that from false.
            if (file.truncated) {
                entry["truncated"] = *file.truncated;
            }
            // Only the breakdown goes in here; the total of the drops is the "framesDropped" of
            // the same entry.
            if (const auto& counts = file.frameCounts) {
                entry["frames"] = nlohmann::json{{"aboveRate", counts->aboveRate},
                                                 {"notWritten", counts->notWritten},
                                                 {"offered", counts->offered},
                                                 {"repeated", counts->repeated},
                                                 {"snapshotBusy", counts->snapshotBusy},
                                                 {"writerBehind", counts->writerBehind},
                                                 {"written", counts->written}};
            }
            fileList.push_back(std::move(entry));
        }
        auto eventList = nlohmann::json::array();
        for (const auto& event : cameraEvents) {
            nlohmann::json entry{{"identity", event.identity},
                                 {"kind", CameraEvent::name(event.kind)},
                                 {"t", finite(event.t)}};
            if (event.detail) {
                entry["detail"] = *event.detail;
            }
            eventList.push_back(std::move(entry));
        }
        // The numbers pass through finite again because the fields are public, and a report can be
        // filled in without build and its rounding.
        nlohmann::json json{{"cameraEvents", std::move(eventList)},
                            {"durationSeconds", finite(durationSeconds)},
                            {"files", std::move(fileList)},
                            {"flashGuardHeldFrames", flashGuardHeldFrames},
                            {"perf",
                             {{"footprintMBMax", finite(perf.footprintMBMax)},
                              {"frameP95MsMax", finite(perf.frameP95MsMax)},
                              {"renderFPSMedian", finite(perf.renderFPSMedian)},
                              {"renderFPSMin", finite(perf.renderFPSMin)},
                              {"samples", perf.samples},
                              {"thermalWorst", perf.thermalWorst}}},
                            {"schemaVersion", schemaVersion},
                            {"sessionID", sessionID},
                            {"startedAt", startedAt},
                            {"stoppedAt", stoppedAt},
                            {"usbCaptureDropped", usbCaptureDropped}};
        return telemetryJSON(json, true).value_or("{}");
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

}  // namespace lumetra
