/*
 * Supplies the state and the actions of four show buttons, and keeps the choices of the record
 * picker between its opening and its start. look() reads the pipeline, the receiver and the
 * recording store afresh on each call, so a caller has to ask again after a change. press() sends
 * three of the buttons through ShowCommandPerformer, while the record button works on the store
 * directly. There it either stops the running recordings or sets up the picker state, which
 * confirmStartRecording() later turns into a session. The receiver and the store may be null; the
 * style pipeline is a reference and has to outlive this object.
 */
#include "UI/Header/HeaderShowControls.h"

#include "LiveStack/StylePipeline.h"
#include "Receiver/ShowReceiver.h"
#include "UI/Kit/Theme.h"
#include "UI/Show/ShowCommandPerformer.h"
#include "UI/Show/ShowCommandTable.h"

namespace lumetra {

HeaderShowControls::HeaderShowControls(StylePipeline& styles, ShowReceiver* receiver,
                                       ShowRecordings* recordings)
    : styles_(styles), receiver_(receiver), recordings_(recordings) {}

HeaderShowControls::Look HeaderShowControls::look(Button button) const {
    switch (button) {
        // Without a receiver the button counts as not paused, so it reads PAUSE and is disabled.
        case Button::pause: {
            const bool paused = receiver_ && receiver_->mode() == ShowReceiver::Mode::paused;
            return {"show.pause",
                    paused ? "RESUME" : "PAUSE",
                    paused ? "play.fill" : "pause.fill",
                    paused,
                    Theme::live,
                    ShowCommandTable::help(paused ? "Resume all cameras" : "Pause all cameras",
                                           "show.pause"),
                    receiver_ != nullptr};
        }
        // The probe name is "show.black" while the command is "show.blackout"; the two are not
        // interchangeable. `enabled` keeps its default of true, as here and in freeze, because the
        // pipeline is always present.
        case Button::black:
            return {"show.black",
                    "BLACK",
                    "moon.fill",
                    styles_.isBlackout(),
                    Theme::danger,
                    ShowCommandTable::help(
                        "Cut the output to black instantly \u2014 pipeline state is preserved",
                        "show.blackout")};
        // One active target is enough to turn REC into STOP, and press() makes the same test, so
        // label and action agree.
        case Button::record: {
            const bool recording = recordings_ && recordings_->hasActiveTargets();
            return {"show.rec",
                    recording ? "STOP" : "REC",
                    recording ? "stop.fill" : "record.circle.fill",
                    recording,
                    Theme::danger,
                    ShowCommandTable::help(
                        recording ? "Stop every active recording" : "Pick sources to record",
                        "show.record"),
                    recordings_ != nullptr};
        }
        case Button::freeze:
            return {"show.freeze",
                    "FREEZE",
                    "snowflake",
                    styles_.isFrozen(),
                    Theme::brandBlue,
                    ShowCommandTable::help("Hold the current frame on the output", "show.freeze")};
    }
    // Reached only with a value outside the enumeration, since each named button returns above.
    return {};
}

void HeaderShowControls::press(Button button) {
    // Pause, black and freeze do what their show commands do.
    ShowCommandPerformer performer;
    performer.styles = &styles_;
    performer.receiver = receiver_;
    switch (button) {
        case Button::pause:
            performer.perform("show.pause");
            return;
        case Button::black:
            performer.perform("show.blackout");
            return;
        case Button::freeze:
            performer.perform("show.freeze");
            return;
        case Button::record:
            if (!recordings_)
                return;
            if (recordings_->hasActiveTargets()) {
                recordings_->stopAll();
                return;
            }
            // Each opening starts from fresh defaults: the cameras online now are ticked and the
            // output is included, whatever was left from the last time.
            cameraSelection_.clear();
            for (const auto& entry : onlineCameras())
                cameraSelection_.insert(entry.identity);
            includeOutput_ = true;
            pickerOpen_ = true;
            return;
    }
}

std::vector<RecordingCameraEntry> HeaderShowControls::onlineCameras() const {
    std::vector<RecordingCameraEntry> entries;
    if (!receiver_)
        return entries;
    for (const std::string& identity : receiver_->orderedCameraIDs(false)) {
        // The slot's name is looked up only when there is no playback name, and the identity
        // stands in when both are missing, so an entry has a label in either case.
        std::string label = receiver_->playbackDisplayName(identity)
                                .or_else([&] { return receiver_->slotDisplayName(identity); })
                                .value_or(identity);
        entries.push_back({identity, std::move(label)});
    }
    return entries;
}

void HeaderShowControls::setCameraSelected(const std::string& identity, bool selected) {
    if (selected) {
        cameraSelection_.insert(identity);
    } else {
        cameraSelection_.erase(identity);
    }
}

void HeaderShowControls::confirmStartRecording() {
    std::vector<RecordingCameraEntry> kept;
    // The list is read again instead of reusing the one the picker showed. With A and B ticked and
    // B gone since, only A is kept; a camera that came online meanwhile is not ticked and stays
    // out.
    for (auto& entry : onlineCameras()) {
        if (cameraSelection_.contains(entry.identity))
            kept.push_back(std::move(entry));
    }
    // Cleared before the checks below, so the picker closes even when no session starts.
    pickerOpen_ = false;
    if (!recordings_ || (kept.empty() && !includeOutput_))
        return;
    ShowRecordings::CanvasHints hints;
    // `kept` has entries only when there is a receiver, because onlineCameras() returns none
    // without one; that is why receiver_ is not tested here. Cameras without a hint are simply
    // absent from the map.
    for (const auto& entry : kept) {
        if (auto hint = receiver_->recordingCanvasHint(entry.identity)) {
            hints.emplace(entry.identity, *hint);
        }
    }
    recordings_->startSession(kept, includeOutput_, hints);
}

}  // namespace lumetra
