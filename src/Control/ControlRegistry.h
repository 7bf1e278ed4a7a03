#pragma once

#include "Control/ControlAddress.h"
#include "Control/ControlEvent.h"
#include "Styles/TunableParameter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class ReceiverControlling;
class StreamControlling;
class StylePipeline;
class FrameSharingControlling;
class TemplateStoreControlling;
class Tunable;

// The hub's read-only window on the live objects: the look and parameter an address names, and
// the snapshots the protocol sends. Holds no state of its own; every call reads the live objects.
// Main thread only.
class ControlRegistry {
public:
    using StateSnapshot = ControlEvent::DiscoverReply::StateSnapshot;
    using TunableSnapshot = ControlEvent::DiscoverReply::TunableSnapshot;
    using TemplateSnapshot = ControlEvent::DiscoverReply::TemplateSnapshot;
    using CameraSnapshot = ControlEvent::DiscoverReply::CameraSnapshot;
    // The display name of a camera identity's slot in the paired-devices store, if it has one.
    using PairedDeviceName = std::function<std::optional<std::string>(std::string_view identity)>;

    enum class LookKind { style, effect, visual };

    struct Collaborators {
        StylePipeline& pipeline;
        TemplateStoreControlling& templates;
        ReceiverControlling& receiver;
        PairedDeviceName pairedDeviceName;
    };

    explicit ControlRegistry(Collaborators collaborators);

    // Read by the snapshots; set by the hub when the application assigns them.
    std::shared_ptr<FrameSharingControlling> syphon;
    std::shared_ptr<StreamControlling> stream;

    // The look a style, effect or visual address names (the first of that identifier in
    // library order), else none.
    Tunable* tunable(const ControlAddress& address) const;
    Tunable* tunable(LookKind kind, std::string_view id) const;
    // The parameter a *Param address names; an effect also has its stage parameters
    // ("amount", "momentary", "order").
    std::optional<TunableParameter> parameter(const ControlAddress& address) const;
    std::optional<TunableParameter> parameter(LookKind kind, std::string_view id,
                                              std::string_view paramID) const;

    StateSnapshot snapshotState() const;
    std::vector<TunableSnapshot> snapshotTunables() const;
    std::vector<TemplateSnapshot> snapshotTemplates() const;
    std::vector<CameraSnapshot> snapshotCameras() const;

    // The kind word of an address ("style", "effect", "visual") and its look kind.
    static std::string_view kindWord(LookKind kind);
    static std::optional<LookKind> lookKind(ControlAddress::Kind kind);

private:
    Collaborators collaborators_;
};

}  // namespace lumetra
