// The parameter commands of ControlHub: "param.set" and "param.batch", resolved against what
// exists now and committed at once or as a glide.
#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/ControlHubReplies.h"
#include "Control/FrameSharingControlling.h"
#include "Control/ReceiverControlling.h"
#include "Control/RenderScaleWire.h"
#include "Control/StreamControlling.h"
#include "Diagnostics/EventLog.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

using namespace ControlHubReplies;

namespace {

// Gives the numbers in error messages the same format as the control codec.
std::string number(double value) {
    return ControlCodec::formatNumber(value);
}

// A boolean target reads a value as true from 0.5.
bool truthOf(double value) {
    return value >= 0.5;
}

}  // namespace

// Runs parse, resolve, commit, record, emit and acknowledge in that order. Nothing that can be
// heard or seen changes before commit, so a bad address or value leaves the show untouched.
ControlOutcome ControlHub::handleParamSet(const ParamSet& command,
                                          std::optional<UUID> connectionID) {
    const auto address = ControlAddress::parse(command.path);
    if (!address) {
        return ControlOutcome::rejected(
            failure(command.id, ControlErrorCode::invalidAddress,
                    "address `" + command.path + "` does not match grammar"));
    }
    // Values remembered from an earlier command must not serve as the base of a relative change
    // here.
    shadows_.clear();
    Resolution resolution = resolveParam(*address, ControlAddress::trimmed(command.path),
                                         command.value, command.mode, command.id, shadows_);
    if (auto* error = std::get_if<ControlError>(&resolution)) {
        return ControlOutcome::rejected(std::move(*error));
    }
    if (auto startFailure = commit(std::get<ResolvedParam>(resolution), command.ramp)) {
        // Only the stream was to change, and it did not start.
        return ControlOutcome::rejected(failure(command.id, ControlErrorCode::internal,
                                                "pipeline.stream: start failed: " + *startFailure));
    }
    // Comes after the commit, so a rejected command is never recorded as accepted.
    recordAcceptance(command, connectionID);
    const std::string_view path = command.path;
    emitStateChanged({path});
    return ack(command.id);
}

// Resolves every entry first and commits only when all of them are good, so a single bad path
// rejects the batch with nothing changed. Entries carry no ramp into the commit: they take effect
// at once and end any glide on the same tempo or parameter.
ControlOutcome ControlHub::handleParamBatch(const ControlCommand::ParamBatch& command) {
    const std::size_t count = command.entries.size();
    if (count == 0 || count > maxBatchEntries) {
        return ControlOutcome::rejected(
            failure(command.id, ControlErrorCode::invalidEnvelope,
                    "param.batch needs 1...256 entries, got " + std::to_string(count),
                    pathDetail("entries")));
    }
    // The shadows are shared by all entries, so relative changes to one path add up although
    // nothing is committed yet. At 120 bpm, two relative entries of 5 on "pipeline.bpm" resolve to
    // 125 and then 130.
    shadows_.clear();
    resolvedBatch_.clear();
    std::vector<std::string> rejected;
    for (const auto& entry : command.entries) {
        const auto address = ControlAddress::parse(entry.path);
        if (!address) {
            // The loop goes on after a bad entry so that the answer can name the others too. The
            // reason for each failure is dropped; only the path is kept.
            rejected.push_back(entry.path);
            continue;
        }
        Resolution resolution = resolveParam(*address, ControlAddress::trimmed(entry.path),
                                             entry.value, entry.mode, command.id, shadows_);
        if (auto* resolved = std::get_if<ResolvedParam>(&resolution)) {
            resolvedBatch_.push_back(std::move(*resolved));
        } else {
            rejected.push_back(entry.path);
        }
    }
    if (!rejected.empty()) {
        // Entries that did resolve may hold a parameter's getter and setter, which should not
        // linger until the next batch.
        resolvedBatch_.clear();
        return ControlOutcome::rejected(failure(command.id, ControlErrorCode::partialRejected,
                                                "rejected paths: " + joined(rejected),
                                                offendingDetail(rejected)));
    }
    // Entries are committed in the order they were sent, so when a path appears twice the later
    // value stands.
    for (const auto& resolved : resolvedBatch_) {
        // What was committed before cannot be taken back: the batch stays accepted.
        if (auto startFailure = commit(resolved, std::nullopt)) {
            EventLog::shared().record("stream", "pipeline.stream: start failed: " + *startFailure);
        }
    }
    resolvedBatch_.clear();
    pipeline_.notifyChange();
    // Each path once is enough: the merge skips repeats.
    for (const auto& entry : command.entries) {
        const std::string_view path = entry.path;
        emitStateChanged({path});
    }
    return ack(command.id);
}

// Decides what a command would do without doing it: apart from the shadows, it only reads. The
// result is either an error or a ResolvedParam that commit can carry out without checking ranges
// again. The mode matters for the tempo and for look parameters; switches and the render scale
// take the value as it is.
ControlHub::Resolution ControlHub::resolveParam(const ControlAddress& address,
                                                std::string_view wire, double value, RampMode mode,
                                                const std::string& requestID, Shadows& shadows) {
    using Kind = ControlAddress::Kind;
    using RKind = ResolvedParam::Kind;
    auto notAddressable = [&] {
        return failure(requestID, ControlErrorCode::unknownAddress,
                       "address `" + std::string(wire) + "` not addressable via param.set");
    };
    // OSC and MIDI build commands without the decoder: a value that is not a number would
    // otherwise pass as false, or clamp to a bound.
    auto notFinite = [&] {
        return failure(
            requestID, ControlErrorCode::valueOutOfRange,
            "value " + number(value) + " is not a finite number on " + std::string(wire));
    };
    // The result points into the shadows, so it is used up before remember can append an entry.
    // Paths are compared by their trimmed spelling.
    auto shadow = [&shadows](std::string_view path) -> double* {
        for (auto& [key, held] : shadows) {
            if (key == path) {
                return &held;
            }
        }
        return nullptr;
    };
    // Keeps one entry per path, so a third relative change in a batch builds on the second and not
    // on the first.
    auto remember = [&](double resolved) {
        if (double* held = shadow(wire)) {
            *held = resolved;
        } else {
            shadows.emplace_back(wire, resolved);
        }
    };
    ResolvedParam resolved;
    resolved.wire = wire;

    switch (address.kind()) {
        case Kind::pipelineKey: {
            const std::string& key = address.first();
            if (key == "blackout" || key == "freeze") {
                if (!std::isfinite(value)) {
                    return notFinite();
                }
                resolved.kind = RKind::safety;
                // Literals are used instead of key, which belongs to the address; in a batch that
                // address is gone before commit runs.
                resolved.subject = key == "blackout" ? "blackout" : "freeze";
                resolved.on = truthOf(value);
                return resolved;
            }
            if (key == "syphon") {
                // Without this output the address counts as unknown, whatever the value is.
                if (!syphon_) {
                    return notAddressable();
                }
                if (!std::isfinite(value)) {
                    return notFinite();
                }
                resolved.kind = RKind::syphon;
                resolved.on = truthOf(value);
                return resolved;
            }
            if (key == "stream") {
                if (!stream_) {
                    return notAddressable();
                }
                if (!std::isfinite(value)) {
                    return notFinite();
                }
                resolved.kind = RKind::stream;
                resolved.on = truthOf(value);
                // Only a real start is refused. Turning the stream off passes, and so does turning
                // it on while it is already on, which commit then leaves alone.
                if (resolved.on && !stream_->isOn() && !stream_->canStart()) {
                    return failure(
                        requestID, ControlErrorCode::valueOutOfRange,
                        "pipeline.stream needs a server and a stream key (Settings \u2192 STREAM)",
                        pathDetail(wire));
                }
                return resolved;
            }
            if (key == "renderScale") {
                // The lookup comes before the cast below, so the value is known to be a valid code
                // by the time it is narrowed to int.
                if (!RenderScaleWire::modeForCode(value)) {
                    return failure(requestID, ControlErrorCode::valueOutOfRange,
                                   "pipeline.renderScale must be 0 (auto), 100, 75 or 50",
                                   pathDetail(wire));
                }
                resolved.kind = RKind::renderScale;
                resolved.renderScaleCode = static_cast<int>(value);
                return resolved;
            }
            return notAddressable();
        }
        case Kind::pipelineBpm: {
            const double* held = shadow(wire);
            // Inside a batch the tempo may already have been changed by an earlier entry;
            // otherwise the pipeline's own tempo is the base.
            const double current = held ? *held : pipeline_.bpm();
            double tempo = value;
            if (mode == RampMode::normalized) {
                // Maps 0 to 1 onto the tempo range: with bounds of 20 and 300, 0.5 gives 20 + 280
                // * 0.5 = 160. Values below 0 count as 0, and from 1 up the upper bound is
                // returned exactly.
                tempo = value >= 1 ? maxBPM : minBPM + (maxBPM - minBPM) * std::max(value, 0.0);
            } else if (mode == RampMode::relative) {
                // A relative step stops at the bounds, so 290 plus 20 gives 300. An absolute 310
                // is rejected instead.
                tempo = std::clamp(current + value, minBPM, maxBPM);
            }
            // The raw value is tested as well as the tempo, because an infinite value has already
            // been turned into a bound by the modes above and would pass as a tempo.
            if (!std::isfinite(value) || !isTempoInRange(tempo)) {
                return failure(
                    requestID, ControlErrorCode::valueOutOfRange,
                    "bpm " + number(std::isfinite(value) ? tempo : value) + " outside 20...300");
            }
            remember(tempo);
            resolved.kind = RKind::bpm;
            resolved.value = tempo;
            return resolved;
        }
        case Kind::styleEnabled:
        case Kind::effectEnabled:
        case Kind::visualEnabled: {
            // Must come first: an unregistered look is an unknown address even when the value is
            // bad too.
            if (!registry_.tunable(address)) {
                return failure(requestID, ControlErrorCode::unknownAddress,
                               "`" + address.first() + "` not registered");
            }
            if (!std::isfinite(value)) {
                return notFinite();
            }
            resolved.kind = RKind::toggle;
            // The three cases above are the look kinds, so a kind is expected here and is read
            // without a check.
            resolved.lookKind = *ControlRegistry::lookKind(address.kind());
            // The look identifier is the second segment of the path.
            const std::size_t begin = wire.find('.') + 1;
            // In a path that starts with "style.glow." begin is 6 and the next dot is at 10, so
            // the four characters between them, "glow", are the subject.
            resolved.subject = wire.substr(begin, wire.find('.', begin) - begin);
            resolved.on = truthOf(value);
            return resolved;
        }
        case Kind::styleParam:
        case Kind::effectParam:
        case Kind::visualParam: {
            auto parameter = registry_.parameter(address);
            // A parameter that cannot be read and written cannot be set or glide.
            if (!parameter || !parameter->get || !parameter->set) {
                return failure(requestID, ControlErrorCode::unknownAddress,
                               "no such parameter at " + std::string(wire));
            }
            const double lo = parameter->range.lowerBound;
            const double hi = parameter->range.upperBound;
            const double* held = shadow(wire);
            // As with the tempo, an earlier entry of the same batch takes precedence over the live
            // value.
            const double current = held ? *held : parameter->get();
            double resolvedValue = value;
            if (mode == RampMode::normalized) {
                // Holds t between 0 and 1. A value that is not a number fails both comparisons,
                // passes through, and is rejected below. On a range from -1 to 3, 0.25 gives -1 +
                // 0.25 * 4 = 0.
                const double t = value >= 1 ? 1 : (value < 0 ? 0 : value);
                resolvedValue = lo + t * (hi - lo);
            } else if (mode == RampMode::relative) {
                // Stops at the range's ends: 0.9 plus 0.3 on a range from 0 to 1 gives 1.
                resolvedValue = parameter->range.clamp(current + value);
            }
            // An absolute value outside the range is refused and not clamped. The raw value is
            // tested too, since clamping can hide an infinite one.
            if (!std::isfinite(value) || !(resolvedValue >= lo && resolvedValue <= hi)) {
                return failure(requestID, ControlErrorCode::valueOutOfRange,
                               "value " + number(std::isfinite(value) ? resolvedValue : value) +
                                   " outside [" + number(lo) + ", " + number(hi) + "] on " +
                                   std::string(wire));
            }
            remember(resolvedValue);
            resolved.kind = RKind::number;
            resolved.value = resolvedValue;
            // Handing the parameter over spares commit a second lookup and gives it the same
            // getter and setter that were checked here.
            resolved.parameter = std::move(parameter);
            return resolved;
        }
        case Kind::cameraPaused: {
            // The list must include paused cameras, or a paused one could not be found in order to
            // resume it.
            const auto cameras = receiver_.orderedCameraIDsIncludingPaused();
            if (std::find(cameras.begin(), cameras.end(), address.first()) == cameras.end()) {
                return failure(requestID, ControlErrorCode::unknownAddress,
                               "no camera with identity `" + address.first() + "`");
            }
            if (!std::isfinite(value)) {
                return notFinite();
            }
            resolved.kind = RKind::cameraPaused;
            const std::size_t begin = wire.find('.') + 1;
            // Cuts at the last dot and not at the next one, so an identity may contain dots
            // itself. In "camera.usb.1.paused" begin is 7 and the last dot is at 12, which leaves
            // "usb.1".
            resolved.subject = wire.substr(begin, wire.rfind('.') - begin);
            resolved.on = truthOf(value);
            return resolved;
        }
        // These addresses are part of the grammar but cannot be set here; templates and the camera
        // program have commands of their own.
        case Kind::template_:
        case Kind::cameraActive:
        case Kind::cameraProgram:
            return notAddressable();
    }
    return notAddressable();
}

// Carries out what resolveParam decided and trusts its checks. The only failure it reports is a
// stream that did not start, as the text of the error. The ramp is used for the tempo and for
// number parameters; everything else switches at once.
std::optional<std::string> ControlHub::commit(const ResolvedParam& resolved,
                                              const std::optional<ControlRamp>& ramp) {
    using RKind = ResolvedParam::Kind;
    using IDSet = StylePipeline::IDSet;
    // A ramp of less than one millisecond is treated like no ramp.
    const bool glides = ramp && ramp->durationMs >= 1;
    switch (resolved.kind) {
        case RKind::bpm: {
            constexpr std::string_view path = "pipeline.bpm";
            // Whether the new value jumps or glides, the old glide on this path must end first, or
            // two writers would compete for the tempo.
            ramps_.remove(path);
            if (!glides) {
                pipeline_.setBPM(resolved.value);
            } else {
                // Starts from the tempo as it is now. If a glide from 120 to 140 is replaced at
                // 130 by one to 100, the new one begins at 130, without a jump.
                ramps_.add(std::string(path),
                           {pipeline_.bpm(), resolved.value, ramps_.now(), *ramp});
                ramps_.startTickerIfNeeded();
            }
            return std::nullopt;
        }
        case RKind::number: {
            const TunableParameter& parameter = *resolved.parameter;
            // Ramps are keyed by the path text, so this also ends a glide that a template
            // transition started under the same path.
            ramps_.remove(resolved.wire);
            if (!glides) {
                parameter.set(resolved.value);
                // Needed because the setter is called directly; in the other branch nothing has
                // changed yet.
                pipeline_.notifyChange();
            } else {
                ramps_.add(std::string(resolved.wire),
                           {parameter.get(), resolved.value, ramps_.now(), *ramp});
                ramps_.startTickerIfNeeded();
            }
            return std::nullopt;
        }
        case RKind::toggle: {
            // Unchanged sets are left alone, so a repeated toggle costs no copy.
            auto toggled = [&](const IDSet& current) -> std::optional<IDSet> {
                if (current.contains(resolved.subject) == resolved.on) {
                    return std::nullopt;
                }
                IDSet next = current;
                if (resolved.on) {
                    next.emplace(resolved.subject);
                } else {
                    // The lookup cannot miss: an id that is absent while on is false has already
                    // returned above.
                    next.erase(next.find(resolved.subject));
                }
                return next;
            };
            switch (resolved.lookKind) {
                case ControlRegistry::LookKind::style:
                    if (auto next = toggled(pipeline_.enabledStyleIDs())) {
                        // Switching off the last style brings in passthrough, the same rule as in
                        // a state patch. The effect and visual sets below may become empty.
                        if (next->empty()) {
                            next->emplace(StylePipeline::passthroughID);
                        }
                        pipeline_.setEnabledStyleIDs(std::move(*next));
                    }
                    break;
                case ControlRegistry::LookKind::effect:
                    if (auto next = toggled(pipeline_.enabledEffectIDs())) {
                        pipeline_.setEnabledEffectIDs(std::move(*next));
                    }
                    break;
                case ControlRegistry::LookKind::visual:
                    if (auto next = toggled(pipeline_.enabledVisualizerIDs())) {
                        pipeline_.setEnabledVisualizerIDs(std::move(*next));
                    }
                    break;
            }
            return std::nullopt;
        }
        case RKind::safety:
            // resolveParam gives this kind only two subjects, so anything other than "blackout" is
            // "freeze".
            if (resolved.subject == "blackout") {
                pipeline_.setBlackout(resolved.on);
            } else {
                pipeline_.setFrozen(resolved.on);
            }
            return std::nullopt;
        case RKind::syphon:
            if (syphon_) {
                syphon_->setEnabled(resolved.on);
            }
            return std::nullopt;
        case RKind::stream:
            if (!stream_) {
                return std::nullopt;
            }
            // Stop is called without asking whether the stream is on.
            if (!resolved.on) {
                stream_->stop();
                return std::nullopt;
            }
            // A stream that is already on is not started again. The check in resolveParam does not
            // guarantee a start, so goLive can still fail here, and its error goes back to the
            // caller.
            if (!stream_->isOn()) {
                if (auto started = stream_->goLive(); !started) {
                    Log::control.error("[ControlHub] pipeline.stream: start failed: {}",
                                       started.error());
                    return started.error();
                }
            }
            return std::nullopt;
        case RKind::renderScale:
            // The result is read without a check because resolveParam accepted this code through
            // the same lookup.
            pipeline_.renderScaleController().setMode(
                *RenderScaleWire::modeForCode(resolved.renderScaleCode));
            return std::nullopt;
        case RKind::cameraPaused:
            // The receiver offers a toggle here, so the wanted state is compared with the current
            // one first. Otherwise pausing a camera that is already paused would resume it.
            if (resolved.on != receiver_.pausedIdentities().contains(resolved.subject)) {
                receiver_.togglePauseCamera(resolved.subject);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// Writes one value to the path a glide is stored under. The path is looked up again on each call
// and no setter is kept, so a parameter that no longer exists gives false instead of a write to a
// stale target. The value is not checked against the range, and no change is announced from here.
bool ControlHub::applyRampValue(const std::string& path, double value) {
    // The tempo belongs to the pipeline and is not a look parameter, so it is handled before the
    // registry is asked.
    if (path == "pipeline.bpm") {
        pipeline_.setBPM(value);
        return true;
    }
    const auto address = ControlAddress::parse(path);
    if (!address) {
        return false;
    }
    auto parameter = registry_.parameter(*address);
    // Only the setter is needed, since the glide already knows its start and its target.
    if (!parameter || !parameter->set) {
        return false;
    }
    parameter->set(value);
    return true;
}

}  // namespace lumetra
