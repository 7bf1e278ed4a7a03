/*
 * Turns incoming MIDI bytes into hub commands and looks after the platform's client, destination
 * and port from start to stop. A receiver trims each message on the platform's thread and posts
 * it; handleRawMIDIBytes then splits the bytes on the main queue and passes what it acts on to a
 * handler. Control changes, notes and program changes are first offered to captureLearning and
 * look up a binding only if it declines. Clock bytes update clockState_, from which
 * sendClockUpdate derives the tempo. Parameter changes go through the hub's applyCommand, while
 * triggers, templates and clock call their own hub handler and then log its outcome.
 */
#include "Control/Transports/MIDITransport.h"

#include "Control/ControlHub.h"
#include "Control/Transports/MIDILearnMap.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Text/UUID.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// A new random id for every command; the prefix sets these apart from the OSC transport's ids,
// which begin with "osc-".
std::string newID() {
    return "midi-" + UUID::random().string();
}

MIDITransportError failure(MIDIPlatformError error) {
    return {MIDITransportError::Kind::coreMIDI, std::move(error.description)};
}

// Maps a 7-bit data value to 0 to 1: 0 gives 0, 64 gives about 0.504 and 127 gives 1. The parser
// does not range-check data bytes, so the clamp makes anything above 127 come out as 1.
double unit(int value) {
    return std::clamp(double(value) / 127.0, 0.0, 1.0);
}

}  // namespace

MIDITransport::MIDITransport(std::shared_ptr<ControlHub> hub, MIDILearnMap& learnMap,
                             std::shared_ptr<MainQueue> mainQueue,
                             std::unique_ptr<MIDIInputSystem> system, MonotonicClock clock)
    : hub_(std::move(hub)),
      learnMap_(learnMap),
      mainQueue_(std::move(mainQueue)),
      system_(std::move(system)),
      clock_(std::move(clock)) {}

MIDITransport::~MIDITransport() {
    stop();
}

// Builds the callback that crosses from the platform's thread to the main queue. It captures the
// queue and a weak pointer but never the transport itself, so a message arriving late does not
// keep the transport alive. The weak pointer is empty unless a shared_ptr already owns the
// transport, so this must not be called from the constructor.
MIDIInputSystem::Receiver MIDITransport::makeReceiver() {
    return [weak = weak_from_this(), queue = mainQueue_](std::span<const std::uint8_t> message,
                                                         double time) {
        // The span belongs to the caller, so the bytes are copied into a small fixed array before
        // posting. Messages the parser would ignore, such as sysex, end here and cost the main
        // queue nothing.
        const KeptBytes kept = keepMIDI1Message(message);
        if (kept.size == 0) {
            return;
        }
        queue->post(weak, [kept, time](MIDITransport& transport) {
            // The parser wants one time per byte while the platform gives one per message, so the
            // same time is repeated. Three entries suffice because at most three bytes are kept.
            const std::array<double, 3> times{time, time, time};
            transport.handleRawMIDIBytes(std::span(kept.bytes.data(), kept.size),
                                         std::span(times.data(), kept.size));
        });
    };
}

std::expected<void, MIDITransportError> MIDITransport::createClient() {
    if (auto made = system_->createClient(clientName); !made) {
        return std::unexpected(failure(std::move(made.error())));
    }
    // Set only after success: stop() disposes exactly what these flags say exists.
    client_ = true;
    return {};
}

std::expected<void, MIDITransportError> MIDITransport::createVirtualDestination() {
    if (auto made = system_->createVirtualDestination(clientName, makeReceiver()); !made) {
        return std::unexpected(failure(std::move(made.error())));
    }
    virtualDestination_ = true;
    return {};
}

std::expected<void, MIDITransportError> MIDITransport::createInputPort() {
    if (auto made = system_->createInputPort(inputPortName, makeReceiver()); !made) {
        return std::unexpected(failure(std::move(made.error())));
    }
    inputPort_ = true;
    return {};
}

// Brings the connections in line with the platform's list: first drops the sources that went away,
// then connects the new ones. Runs once from start() and again at each poll, and does nothing
// until the input port exists.
void MIDITransport::connectSources() {
    if (!inputPort_) {
        return;
    }
    const std::vector<std::string> listed = system_->sourceNames();
    // ALSA hands a replugged device the numbers it had, so a source is known only while it is
    // listed: one that went away is closed and will be connected again when it returns.
    for (auto it = connectedSources_.begin(); it != connectedSources_.end();) {
        if (std::find(listed.begin(), listed.end(), *it) == listed.end()) {
            system_->disconnectSource(*it);
            // erase returns the iterator to the next element; the erased one can no longer be
            // advanced.
            it = connectedSources_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& name : listed) {
        // Sources are told apart by name alone, so a second entry with the same name in the list
        // counts as already connected.
        if (connectedSources_.contains(name)) {
            continue;
        }
        if (auto connected = system_->connectSource(name); !connected) {
            Log::control.error("[MIDITransport] connecting source {} failed: {}", name,
                               connected.error().description);
            // Left out of connectedSources_, which is what makes the next pass try this source
            // again.
            continue;
        }
        connectedSources_.insert(name);
    }
}

std::expected<void, MIDITransportError> MIDITransport::start() {
    // The order matters: the client comes first, and the port must exist before connectSources can
    // do anything. When a step fails, the earlier ones stay in place with their flags set until
    // stop() or the destructor disposes them.
    for (auto step : {&MIDITransport::createClient, &MIDITransport::createVirtualDestination,
                      &MIDITransport::createInputPort}) {
        if (auto made = (this->*step)(); !made) {
            return made;
        }
    }
    connectSources();
    // The platform tells of no new sources: look for them.
    sourcePoll_ = mainQueue_->scheduleRepeating(sourcePollInterval, weak_from_this(),
                                                [](MIDITransport& self) { self.connectSources(); });
    return {};
}

void MIDITransport::stop() {
    // Cancelled first, so that no further pass is due once the port is being taken down.
    sourcePoll_.cancel();
    // Taken down in the reverse order of creation. Each flag is cleared along with its object, so
    // a second call, or the destructor after an explicit stop, finds nothing left to dispose.
    if (inputPort_) {
        system_->disposeInputPort();
        inputPort_ = false;
    }
    if (virtualDestination_) {
        system_->disposeVirtualDestination();
        virtualDestination_ = false;
    }
    if (client_) {
        system_->disposeClient();
        client_ = false;
    }
    // Forgetting the names lets a later start() connect every listed source again; a name left
    // here would be skipped as already connected.
    connectedSources_.clear();
}

// Works out the length from the status byte and copies no more than that. 0x90 0x3C 0x64 keeps 3
// bytes, 0xC5 0x07 keeps 2 and 0xF8 keeps 1. A size of 0 means there is nothing to handle: the
// message was empty, began with a data byte, or was sysex or system common (0xF0 to 0xF7).
MIDITransport::KeptBytes MIDITransport::keepMIDI1Message(std::span<const std::uint8_t> message) {
    KeptBytes kept;
    if (message.empty() || message[0] < 0x80 || (message[0] >= 0xF0 && message[0] < 0xF8)) {
        return kept;
    }
    const std::uint8_t status = message[0];
    std::size_t length = 1;
    if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    // A message cut short keeps what it has; the parser then drops a note or control change that
    // lacks its data bytes. Bytes beyond the first message are not copied.
    kept.size = std::min(length, message.size());
    std::copy_n(message.begin(), kept.size, kept.bytes.begin());
    return kept;
}

// Walks the buffer one message at a time, with i on the next unread byte. No state is carried
// between calls, so a message split over two calls is lost. Real-time bytes are acted on in place,
// and channel messages advance by their fixed length.
void MIDITransport::handleRawMIDIBytes(std::span<const std::uint8_t> bytes,
                                       std::span<const double> times) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t status = bytes[i];
        if (status < 0x80) {
            // No running status.
            ++i;
            continue;
        }
        if (status >= 0xF8) {
            // A missing time or one of 0 or less counts as no time stamp, and the clock is read
            // instead. Both must share a time base, since tick times are subtracted from each
            // other.
            const double time = (i < times.size() && times[i] > 0) ? times[i] : clock_();
            switch (status) {
                case 0xF8:
                    handleClockTick(time);
                    break;
                case 0xFA:
                    // Start: the tick window is emptied so that the tempo is not measured across
                    // the pause before it. The update is forced and puts beats and phase at zero,
                    // with the last sent tempo until new ticks arrive.
                    clockState_.playing = true;
                    clockState_.tickTimestamps.clear();
                    sendClockUpdate(true, true);
                    break;
                case 0xFB:
                    // Continue differs from start only in leaving beats and phase unset, so the
                    // command does not ask for a jump back to zero.
                    clockState_.playing = true;
                    clockState_.tickTimestamps.clear();
                    sendClockUpdate(true, false);
                    break;
                case 0xFC:
                    // Stop keeps the tick window, so the update still carries the tempo measured
                    // from the last ticks.
                    clockState_.playing = false;
                    sendClockUpdate(true, false);
                    break;
                default:
                    break;
            }
            ++i;
            continue;
        }
        if (status >= 0xF0) {
            // Sysex and system common: up to the next status byte.
            ++i;
            // Stops at any status byte, including the 0xF7 that ends a sysex; the outer loop takes
            // that as a system common byte of its own. A real-time byte inside a sysex is
            // therefore still handled, and the data after it is skipped as stray bytes.
            while (i < n && bytes[i] < 0x80) {
                ++i;
            }
            continue;
        }
        // Channels count from 1 in bindings and source texts: status 0x90 is channel 1 and 0x9F is
        // channel 16.
        const int channel = (status & 0x0F) + 1;
        switch (status & 0xF0) {
            case 0x80:
            case 0x90:
            case 0xA0:
            case 0xB0: {
                // An incomplete message can only be the last in the buffer, so parsing ends here.
                if (i + 2 >= n) {
                    return;
                }
                const int first = bytes[i + 1];
                const int second = bytes[i + 2];
                // By MIDI convention a note-on with velocity 0 is a note-off. Note-offs and key
                // pressure do nothing, but they still pass through here so that their three bytes
                // are stepped over.
                if ((status & 0xF0) == 0x90 && second > 0) {
                    handleNoteOn(channel, first, second);
                } else if ((status & 0xF0) == 0xB0) {
                    handleCC(channel, first, second);
                }
                i += 3;
                break;
            }
            case 0xC0:
                if (i + 1 >= n) {
                    return;
                }
                handleProgramChange(channel, bytes[i + 1]);
                i += 2;
                break;
            case 0xD0:
                // This step may carry i past n when the message is cut short; the loop test then
                // ends the parse without reading a byte.
                i += 2;
                break;
            default:  // 0xE0, pitch bend
                i += 3;
                break;
        }
    }
}

void MIDITransport::armLearning(MIDIBinding::Action target) {
    learningTarget_ = std::move(target);
}

void MIDITransport::cancelLearning() {
    learningTarget_.reset();
}

// Takes the event as the source of the armed action and tells the handler whether to stop there.
// Each arming captures one source, whatever value came with it, so the event that teaches a
// binding does not also act.
bool MIDITransport::captureLearning(MIDISource source) {
    if (!learningTarget_) {
        return false;
    }
    MIDIBinding binding{source, std::move(*learningTarget_)};
    // Moving the action out leaves the optional engaged, so without this reset every following
    // event would be captured too.
    learningTarget_.reset();
    learnMap_.add(std::move(binding));
    return true;
}

void MIDITransport::handleCC(int channel, int controller, int value) {
    const MIDISource source{MIDISource::Kind::cc, channel, controller};
    if (captureLearning(source)) {
        return;
    }
    // The pointer leads into the learn map's own list and must not be held across an add, which
    // changes that list.
    const MIDIBinding* binding = learnMap_.binding(source);
    if (!binding) {
        return;
    }
    const double norm = unit(value);
    // With mode normalized the command carries 0 to 1, otherwise the raw number: a value of 64 is
    // sent as about 0.504 or as 64.
    if (const auto* set = std::get_if<MIDIBinding::ParamSet>(&binding->action)) {
        ControlCommand::ParamSet command;
        command.id = newID();
        command.path = set->path;
        command.mode = set->mode;
        command.value = set->mode == RampMode::normalized ? norm : double(value);
        (void)hub_->applyCommand(ControlCommand(std::move(command)), std::nullopt, true, false);
    } else if (const auto* fire = std::get_if<MIDIBinding::TriggerFire>(&binding->action)) {
        // A button that sends 127 when pressed and 0 when released fires once, on the press. The
        // template case below follows the same rule.
        if (value > 0) {
            dispatchTrigger(
                fire->name, norm,
                "midi.cc." + std::to_string(controller) + ".channel." + std::to_string(channel));
        }
    } else if (const auto* apply = std::get_if<MIDIBinding::TemplateApply>(&binding->action)) {
        if (value > 0) {
            applyTemplate(apply->uuid);
        }
    }
}

// Unlike the other handlers, this one acts without a binding. Note 60 on channel 1 with velocity
// 100, unbound, fires "midi-note-60" at about 0.787 with the source "midi.note.60.channel.1".
void MIDITransport::handleNoteOn(int channel, int note, int velocity) {
    const MIDISource source{MIDISource::Kind::note, channel, note};
    if (captureLearning(source)) {
        return;
    }
    std::string sourceText =
        "midi.note." + std::to_string(note) + ".channel." + std::to_string(channel);
    const MIDIBinding* binding = learnMap_.binding(source);
    // A note fires a trigger; a note bound to another action fires the note's own.
    const auto* fire = binding ? std::get_if<MIDIBinding::TriggerFire>(&binding->action) : nullptr;
    dispatchTrigger(fire ? fire->name : "midi-note-" + std::to_string(note), unit(velocity),
                    std::move(sourceText));
}

void MIDITransport::handleProgramChange(int channel, int program) {
    const MIDISource source{MIDISource::Kind::programChange, channel, program};
    if (captureLearning(source)) {
        return;
    }
    const MIDIBinding* binding = learnMap_.binding(source);
    if (!binding) {
        return;
    }
    // Template bindings are the only ones a program change acts on; one bound to a parameter or a
    // trigger does nothing.
    if (const auto* apply = std::get_if<MIDIBinding::TemplateApply>(&binding->action)) {
        applyTemplate(apply->uuid);
    }
}

void MIDITransport::applyTemplate(const std::string& uuid) {
    ControlCommand::TemplateApply command;
    command.id = newID();
    command.templateID = uuid;
    // Straight to the handler: a template from a pad is not held to the hub's rate.
    const ControlOutcome outcome = hub_->handleTemplateApply(command);
    hub_->logAndScheduleSave(ControlCommand(std::move(command)), outcome);
}

void MIDITransport::dispatchTrigger(const std::string& name, double velocity, std::string source) {
    ControlCommand::TriggerFire command;
    command.id = newID();
    command.name = name;
    command.velocity = std::clamp(velocity, 0.0, 1.0);
    command.source = std::move(source);
    const ControlOutcome outcome = hub_->handleTriggerFire(command);
    hub_->logAndScheduleSave(ControlCommand(std::move(command)), outcome);
}

// Adds a tick to the window and reports the tempo once there are two to measure between. Ticks
// count even while playing is false, so the tempo is followed before a start arrives.
void MIDITransport::handleClockTick(double time) {
    auto& ticks = clockState_.tickTimestamps;
    // A gap of 0.5 s between ticks would mean 60 / (0.5 * 24) = 5 BPM, well under the 20 that
    // roundedBpm allows, so a longer one is taken as a break and not as a slow tempo.
    if (!ticks.empty() && time - ticks.back() > tickGapReset) {
        ticks.clear();
    }
    ticks.push(time);
    if (ticks.size() >= 2) {
        sendClockUpdate(false, false);
    }
}

// Averages over the window: n ticks span n - 1 intervals. At 120 BPM, 24 ticks cover 23 intervals,
// about 0.479 s, so one interval is about 0.0208 s and 60 / (0.0208 * 24) gives 120 again. With
// fewer than two ticks, or no time between first and last, the last sent tempo stands, or 120 if
// none was sent.
double MIDITransport::computeBpm() const {
    const auto& ticks = clockState_.tickTimestamps;
    if (ticks.size() >= 2 && ticks.back() - ticks.front() > 0) {
        const double interval = (ticks.back() - ticks.front()) / double(ticks.size() - 1);
        return 60.0 / (interval * double(ticksPerQuarterNote));
    }
    return clockState_.lastSentBpm > 0 ? clockState_.lastSentBpm : fallbackBPM;
}

double MIDITransport::roundedBpm(double raw) {
    if (raw >= 300) {
        return 300;
    }
    // Examples: 128.04 becomes 128.0, 128.06 becomes 128.1 and 12 becomes 20. Rounding also keeps
    // small jitter between ticks from counting as a new tempo.
    return std::round(std::max(raw, 20.0) * 10.0) / 10.0;
}

// Sends a clock command when forced, or when the rounded tempo or the playing state differs from
// what was last sent. Ticks come 24 to the beat, so without this test a steady clock would send a
// command for nearly every one. The first measured tempo gets through because lastSentBpm starts
// at 0, which no rounded tempo equals.
void MIDITransport::sendClockUpdate(bool force, bool restartAtZero) {
    const double bpm = roundedBpm(computeBpm());
    // Both are whole tenths: compared as tenths, 128.1 after 128.0 is a change (as doubles
    // their difference falls just short of 0.1).
    const bool sameTempo = std::llround(bpm * 10) == std::llround(clockState_.lastSentBpm * 10);
    if (!force && sameTempo && clockState_.playing == clockState_.lastSentPlaying) {
        return;
    }
    clockState_.lastSentBpm = bpm;
    clockState_.lastSentPlaying = clockState_.playing;
    ControlCommand::Clock command;
    command.id = newID();
    command.bpm = bpm;
    // When this is false both fields stay unset, so the command says nothing about position.
    if (restartAtZero) {
        command.positionBeats = 0.0;
        command.phase = 0.0;
    }
    command.playing = clockState_.playing;
    const ControlOutcome outcome = hub_->handleClock(command);
    hub_->logAndScheduleSave(ControlCommand(std::move(command)), outcome);
}

}  // namespace lumetra
