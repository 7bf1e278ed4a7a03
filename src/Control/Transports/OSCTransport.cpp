/*
 * Receives OSC datagrams over UDP and turns them into hub commands. ingest runs on its own queue,
 * where it checks the sender, decodes, and sorts messages into a panic path and a rate-limited
 * backlog. The main queue empties the backlog in short runs through runDrainHop, and apply
 * translates each message and hands it to the hub. The two threads share the ingress_ block, which
 * is read and written under its lock. A panic skips both the rate window and the backlog, so a
 * flood of other messages does not hold it back.
 */
#include "Control/Transports/OSCTransport.h"

#include "Control/ControlAddress.h"
#include "Control/ControlHub.h"
#include "Control/HTTPOriginPolicy.h"
#include "Control/TemplateStoreControlling.h"
#include "Control/Transports/ListenerFailure.h"
#include "Control/Transports/PeerLogText.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

std::string newID() {
    return "osc-" + UUID::random().string();
}

// Null both for a missing argument and for one of another type, so callers treat the two alike.
// The pointer leads into the message and is valid only as long as its arguments are.
const std::string* stringArg(const OSCMessage& message, std::size_t index) {
    if (index >= message.arguments.size()) {
        return nullptr;
    }
    return std::get_if<std::string>(&message.arguments[index].value);
}

// int32 exactly, a float only when finite.
std::optional<double> numberArg(const OSCMessage& message, std::size_t index) {
    if (index >= message.arguments.size()) {
        return std::nullopt;
    }
    const auto& argument = message.arguments[index];
    if (argument.kind == OSCArg::Kind::int32) {
        return double(std::get<std::int32_t>(argument.value));
    }
    if (argument.kind == OSCArg::Kind::float32) {
        const float value = std::get<float>(argument.value);
        // NaN and infinities count as missing: a required number then fails the message and an
        // optional one takes its default.
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    return std::nullopt;
}

// The transition is optional and never fails a message: a missing, non-text or unknown value gives
// cut. The match is case-sensitive.
CameraTransitionKind transitionArg(const OSCMessage& message, std::size_t index) {
    const auto* text = stringArg(message, index);
    if (text && *text == "dissolve") {
        return CameraTransitionKind::dissolve;
    }
    if (text && *text == "flash") {
        return CameraTransitionKind::flash;
    }
    return CameraTransitionKind::cut;
}

// Tests the character that starts at byte position at, and sets length to its width in bytes. The
// text must be whole UTF-8, which holds for OSC strings because the decoder has checked them.
bool isHorizontalSpace(std::string_view text, std::size_t at, std::size_t& length) {
    length = 1;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t') {
        return true;
    }
    // U+00A0 and the space separators U+2000 to U+200A, U+202F, U+205F, U+3000.
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    if (c == 0xC2 && byte(1) == 0xA0) {
        length = 2;
        return true;
    }
    // Third bytes 0x80 to 0x8A are U+2000 to U+200A, and 0xAF is U+202F. No lower bound is needed,
    // since a continuation byte in valid UTF-8 is at least 0x80.
    if (c == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xAF)) {
        length = 3;
        return true;
    }
    if ((c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) ||
        (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80)) {
        length = 3;
        return true;
    }
    return false;
}

// Strips spaces from both ends and leaves inner ones, so " cam 1 " becomes "cam 1". Text made up
// of spaces alone comes back empty.
std::string trimmedHorizontal(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && isHorizontalSpace(text, 0, length)) {
        text.remove_prefix(length);
    }
    // From the back: find the last position that is not a space.
    while (!text.empty()) {
        bool trimmed = false;
        // UTF-8 is read forwards, so each width from 1 to 3 is tried as the start of the last
        // character. The length must equal the width for the space to reach the very end: a
        // trailing U+00A0 fails at width 1, where its second byte stands alone, and matches at
        // width 2.
        for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
            if (isHorizontalSpace(text, text.size() - width, length) && length == width) {
                text.remove_suffix(width);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) {
            break;
        }
    }
    return std::string(text);
}

// An id match wins over a name match. Text that parses as an id but belongs to no saved template
// is still tried as a name, and among templates sharing a name the first is taken. The result is
// the stored id's own text, however the sender wrote it.
std::optional<std::string> resolveTemplateID(const std::string& text,
                                             const TemplateStoreControlling& templates) {
    if (const auto id = UUID::parse(text)) {
        for (const auto& saved : templates.templates()) {
            if (saved.id == *id) {
                return saved.id.string();
            }
        }
    }
    for (const auto& saved : templates.templates()) {
        if (saved.name == text) {
            return saved.id.string();
        }
    }
    return std::nullopt;
}

// Picks the messages that take the fast path in ingest. Both spellings count, but translate still
// makes a Panic command of the first and a trigger named "panic" of the second.
bool isPanic(const OSCMessage& message) {
    if (message.address == "/lumetra/panic") {
        return true;
    }
    const auto* name = stringArg(message, 0);
    return message.address == "/lumetra/trigger" && name && *name == "panic";
}

// Paths a sender on the venue network must not reach: they start or stop the stream.
bool isGuardedPath(std::string_view path) {
    // Compares the parsed address and not the raw text, so different spellings that parse to the
    // same wire name are caught alike.
    const auto address = ControlAddress::parse(path);
    return address && address->wire() == "pipeline.stream";
}

}  // namespace

// Maps one message to one command, or to the reason it cannot be done. The reasons are written as
// the rest of a sentence, because apply logs them after the address: "/foo is not a Lumetra
// address". Extra arguments are ignored.
std::expected<ControlCommand, std::string> OSCTransport::translate(
    const OSCMessage& message, const TemplateStoreControlling& templates) {
    using Failure = std::unexpected<std::string>;
    const std::string& address = message.address;
    if (std::ranges::find(addresses, std::string_view(address)) == addresses.end()) {
        return Failure("is not a Lumetra address");
    }
    // The three enable addresses become parameter changes: "/lumetra/style/enable" with "neon" and
    // 1 sets "style.neon.enabled" to 1.
    const auto enable = [&](std::string_view kind,
                            std::string_view what) -> std::expected<ControlCommand, std::string> {
        const auto* id = stringArg(message, 0);
        const auto value = numberArg(message, 1);
        if (!id || !value) {
            return Failure("expects " + std::string(what) + " and a number 0 or 1");
        }
        ControlCommand::ParamSet set;
        set.id = newID();
        set.path = std::string(kind) + "." + *id + ".enabled";
        // Any number is accepted and split at one half: 0.5 and above turns it on, 0.49 or a
        // negative turns it off.
        set.value = *value >= 0.5 ? 1.0 : 0.0;
        return ControlCommand(std::move(set));
    };
    const auto param = [&](RampMode mode) -> std::expected<ControlCommand, std::string> {
        const auto* path = stringArg(message, 0);
        const auto value = numberArg(message, 1);
        if (!path || !value) {
            return Failure("expects a parameter path and a number");
        }
        ControlCommand::ParamSet set;
        set.id = newID();
        set.path = *path;
        set.value = *value;
        set.mode = mode;
        return ControlCommand(std::move(set));
    };
    if (address == "/lumetra/template/apply") {
        const auto* text = stringArg(message, 0);
        if (!text) {
            return Failure("expects a template name or id");
        }
        // Resolved here and not at the hub, so a command from OSC carries the id of a template
        // that was saved at this moment.
        auto id = resolveTemplateID(*text, templates);
        if (!id) {
            return Failure("names no saved template");
        }
        ControlCommand::TemplateApply apply;
        apply.id = newID();
        apply.templateID = std::move(*id);
        return ControlCommand(std::move(apply));
    }
    if (address == "/lumetra/style/enable") {
        return enable("style", "a look name");
    }
    if (address == "/lumetra/effect/enable") {
        return enable("effect", "an effect name");
    }
    if (address == "/lumetra/visual/enable") {
        return enable("visual", "a visual name");
    }
    if (address == "/lumetra/camera/switch") {
        const auto* identity = stringArg(message, 0);
        if (!identity) {
            return Failure("expects a camera identity and an optional transition");
        }
        ControlCommand::CameraSwitch command;
        command.id = newID();
        command.identity = *identity;
        command.transition = transitionArg(message, 1);
        return ControlCommand(std::move(command));
    }
    if (address == "/lumetra/camera/mix/set") {
        const auto* list = stringArg(message, 0);
        if (!list) {
            return Failure("expects a comma-separated list of cameras and an optional transition");
        }
        ControlCommand::CameraMixSet command;
        command.id = newID();
        std::string_view rest = *list;
        // Splits at commas and drops empty pieces, so "cam1, ,cam2," gives cam1 and cam2. Order
        // and repeats are kept, and an empty list still makes a command, with no cameras in it.
        while (true) {
            const auto comma = rest.find(',');
            // Without a comma, comma is npos and substr takes all that remains; the loop then ends
            // after this last piece.
            auto piece = trimmedHorizontal(rest.substr(0, comma));
            if (!piece.empty()) {
                command.identities.push_back(std::move(piece));
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        command.transition = transitionArg(message, 1);
        return ControlCommand(std::move(command));
    }
    if (address == "/lumetra/camera/mix/toggle") {
        const auto* identity = stringArg(message, 0);
        if (!identity) {
            return Failure("expects a camera identity");
        }
        ControlCommand::CameraMixToggle command;
        command.id = newID();
        command.identity = *identity;
        return ControlCommand(std::move(command));
    }
    if (address == "/lumetra/param") {
        return param(RampMode::absolute);
    }
    if (address == "/lumetra/paramn") {
        return param(RampMode::normalized);
    }
    if (address == "/lumetra/trigger") {
        const auto* name = stringArg(message, 0);
        if (!name) {
            return Failure("expects a trigger name and an optional velocity 0 to 1");
        }
        ControlCommand::TriggerFire fire;
        fire.id = newID();
        fire.name = *name;
        // Without a usable number the velocity is full: missing, text or NaN gives 1.0, while 2.5
        // is clamped to 1 and -1 to 0.
        fire.velocity = std::clamp(numberArg(message, 1).value_or(1.0), 0.0, 1.0);
        return ControlCommand(std::move(fire));
    }
    if (address == "/lumetra/clock") {
        const auto bpm = numberArg(message, 0);
        if (!bpm) {
            return Failure("expects a tempo in BPM, then optional beats, phase and playing");
        }
        ControlCommand::Clock clock;
        clock.id = newID();
        clock.bpm = *bpm;
        // Beats and phase stay unset when missing or not a number, so the command carries no
        // position of its own.
        clock.positionBeats = numberArg(message, 1);
        clock.phase = numberArg(message, 2);
        // Playing unless the fourth argument says otherwise. An int32 of 0, OSC false or a float
        // that truncates to zero stops it; other types, nil and text included, leave it true.
        clock.playing = true;
        if (message.arguments.size() > 3) {
            const auto& flag = message.arguments[3];
            if (flag.kind == OSCArg::Kind::int32) {
                clock.playing = std::get<std::int32_t>(flag.value) != 0;
            } else if (flag.kind == OSCArg::Kind::float32) {
                const float value = std::get<float>(flag.value);
                // Follows the integer rule after dropping the fraction: 0.4 and -0.9 both count as
                // 0 and mean stopped, while 1.0 means playing. A NaN or an infinity is not zero,
                // so it leaves playing true.
                clock.playing = !(std::isfinite(value) && std::fabs(value) < 2147483648.0f &&
                                  std::trunc(value) == 0);
            } else if (flag.kind == OSCArg::Kind::false_) {
                clock.playing = false;
            }
        }
        return ControlCommand(std::move(clock));
    }
    if (address == "/lumetra/panic") {
        ControlCommand::Panic panic;
        panic.id = newID();
        return ControlCommand(std::move(panic));
    }
    // Reached only by an address that the list holds but no branch above takes. A new address
    // needs both an entry in addresses and a branch here.
    return Failure("has no row in the table");
}

// Holds back parameter changes to the guarded path and lets every other command through. apply
// asks this only for senders that are not on the loopback.
bool OSCTransport::admitsFromNetwork(const ControlCommand& command) {
    const auto* set = command.get<ControlCommand::ParamSet>();
    return !set || !isGuardedPath(set->path);
}

OSCTransport::OSCTransport(std::shared_ptr<ControlHub> hub, TemplateStoreControlling& templates,
                           std::shared_ptr<MainQueue> mainQueue, std::uint16_t port,
                           ControlAccessPolicy policy)
    : hub_(std::move(hub)),
      templates_(templates),
      mainQueue_(std::move(mainQueue)),
      configuredPort_(port),
      policy_(std::move(policy)) {}

OSCTransport::~OSCTransport() {
    stop();
}

// Opens the socket and begins receiving; with a socket already open it does nothing and reports
// success. After a failure it can be called again, as no socket is kept. The transport must be
// owned by a shared_ptr, since the receive callback finds it through weak_from_this.
std::expected<void, NetError> OSCTransport::start() {
    if (socket_) {
        return {};
    }
    // Made once and kept over stop(), so a restart uses the same queue.
    if (!ingestQueue_) {
        ingestQueue_ = std::make_unique<IOQueue>("lumetra.osc.ingest");
    }
    // Only the lan scope listens on all interfaces; any other scope binds to the loopback.
    const auto scope = policy_.scope == ControlAccessScope::lan ? ListenScope::allInterfaces
                                                                : ListenScope::loopback;
    auto made = UDPReceiveSocket::make(*ingestQueue_, scope, configuredPort_);
    if (!made) {
        // The port and the failure reason exclude each other: here the port is cleared and the
        // reason set, and a successful start does the opposite. Both are settled before
        // onStateChange runs, so a listener sees a consistent state.
        resolvedPort_.reset();
        failureReason_ = ListenerFailure::describe(made.error());
        Log::control.error("[OSCTransport] listener on UDP port {} failed: {}", configuredPort_,
                           *failureReason_);
        if (onStateChange) {
            onStateChange();
        }
        return std::unexpected(made.error());
    }
    socket_ = *made;
    failureReason_.reset();
    resolvedPort_ = socket_->port();
    std::weak_ptr<OSCTransport> weak = weak_from_this();
    // Runs on the ingest queue. The weak pointer is locked for each datagram, so one that arrives
    // after the transport is gone is dropped.
    socket_->start(
        [weak](std::span<const std::uint8_t> datagram, const RemoteEndpoint& sender) {
            if (auto self = weak.lock()) {
                self->ingest(datagram, sender);
            }
        },
        [configured = configuredPort_](const NetError& error) {
            Log::control.error("[OSCTransport] receive on UDP port {} failed: {}", configured,
                               error.description);
        });
    if (onStateChange) {
        onStateChange();
    }
    return {};
}

// Closes the socket and clears the port and the failure reason, without calling onStateChange.
// Counters and backlog are left alone, so messages already admitted are still applied if the
// transport lives on.
void OSCTransport::stop() {
    if (socket_) {
        socket_->cancel();
        socket_.reset();
    }
    resolvedPort_.reset();
    failureReason_.reset();
}

// Returns a copy made under the lock, because the ingest queue and the main thread both write
// these counters.
OSCTransport::Counters OSCTransport::counters() const {
    std::lock_guard lock(ingress_->lock);
    return ingress_->counters;
}

std::size_t OSCTransport::backlogCount() const {
    std::lock_guard lock(ingress_->lock);
    return ingress_->backlog.size();
}

// On the ingest queue: decode and admit; never waits on the main thread.
void OSCTransport::ingest(std::span<const std::uint8_t> datagram, const RemoteEndpoint& sender) {
    // The bind keeps others out of the localhost-only scope; each datagram is checked too.
    if (!HTTPOriginPolicy::admitsPeer(policy_, sender.address) || datagram.empty()) {
        return;
    }
    // Stored with each message, because apply decides about guarded paths later, when the sender's
    // address is no longer at hand.
    const bool fromLoopback = HTTPOriginPolicy::isLoopbackPeer(sender.address);
    std::vector<OSCMessage> messages;
    // A cap violation discards the whole datagram: the messages decoded so far go with the local
    // vector, even a panic among them. It counts once under oversize, whatever the number of
    // messages.
    if (OSCCodec::decodePacket(datagram, 0, messages)) {
        std::lock_guard lock(ingress_->lock);
        ++ingress_->counters.oversize;
        return;
    }
    // The posted panic holds this shared block itself, so it can clear panicPending even when the
    // transport no longer exists.
    auto ingress = ingress_;
    std::weak_ptr<OSCTransport> weak = weak_from_this();
    bool limited = false;
    bool drain = false;
    for (auto& message : messages) {
        if (isPanic(message)) {
            {
                std::lock_guard lock(ingress->lock);
                // At most one panic waits on the main queue at a time. Further ones add nothing to
                // it and are only counted, so repeated panics cannot fill the queue.
                if (ingress->panicPending) {
                    ++ingress->counters.foldedPanics;  // one already waits for the main thread
                    continue;
                }
                ingress->panicPending = true;
            }
            mainQueue_->post(
                [weak, ingress, admitted = Admitted{std::move(message), fromLoopback}] {
                    {
                        std::lock_guard lock(ingress->lock);
                        // Cleared before the panic is applied, so one that arrives while it is
                        // being carried out is posted afresh and not folded away.
                        ingress->panicPending = false;
                    }
                    if (auto self = weak.lock()) {
                        self->apply(admitted);
                    }
                });
            continue;
        }
        const double now = mainQueue_->now();
        std::lock_guard lock(ingress->lock);
        // Keeps the admission times of the last second. At time 10.0, entries from before 9.0
        // leave and one from exactly 9.0 still counts.
        while (!ingress->window.empty() && ingress->window.front() < now - 1.0) {
            ingress->window.pop_front();
        }
        // The limit counts messages, not datagrams. A dropped message is not entered in the
        // window, so a steady flood still gets up to windowLimit messages through in each second.
        if (ingress->window.size() >= windowLimit) {
            ++ingress->counters.dropped;
            limited = true;
            continue;
        }
        ingress->window.push_back(now);
        ingress->backlog.push_back({std::move(message), fromLoopback});
        // Set under the same lock as the push, so there is never more than one drain under way.
        // While one is, it will find this message itself.
        if (!ingress->drainScheduled) {
            ingress->drainScheduled = true;
            drain = true;
        }
    }
    // Logged after the loop, outside the lock and at most once per datagram, however many of its
    // messages were dropped.
    if (limited) {
        EventLog::shared().record("control", "OSC rate-limited: messages dropped");
    }
    if (drain) {
        mainQueue_->post(weak, [](OSCTransport& self) { self.runDrainHop(); });
    }
}

// Applies at most drainHop messages and then posts itself again if more wait, so a long backlog
// does not keep other main-thread work from running in between.
void OSCTransport::runDrainHop() {
    for (std::size_t i = 0; i < drainHop; ++i) {
        std::optional<Admitted> next;
        {
            std::lock_guard lock(ingress_->lock);
            if (ingress_->backlog.empty()) {
                break;
            }
            // Taken out under the lock but applied after it is released: apply locks the same
            // mutex for its counters and would otherwise deadlock, and ingest need not wait for
            // the hub.
            next = std::move(ingress_->backlog.front());
            ingress_->backlog.pop_front();
        }
        apply(*next);
    }
    {
        std::lock_guard lock(ingress_->lock);
        // The emptiness test and the clearing of the flag share one lock. Otherwise a message
        // pushed between the two would see a drain still scheduled and be left waiting.
        if (ingress_->backlog.empty()) {
            ingress_->drainScheduled = false;
            return;
        }
    }
    std::weak_ptr<OSCTransport> weak = weak_from_this();
    mainQueue_->post(weak, [](OSCTransport& self) { self.runDrainHop(); });
}

// Runs on the main thread, for panics as well as for the backlog. A message passes three gates
// here, translation, the guarded path and the hub, and each refusal raises its own counter.
void OSCTransport::apply(const Admitted& admitted) {
    const auto command = translate(admitted.message, templates_);
    if (!command) {
        const std::string address = peerLogText(admitted.message.address);
        {
            std::lock_guard lock(ingress_->lock);
            ++ingress_->counters.notUnderstood;
            ingress_->counters.lastNotUnderstood = address;
        }
        // One line per run, as for hub refusals; the count and the newest are on the box.
        const double now = mainQueue_->now();
        // Measured from the latest such message, not from the last line written, because the stamp
        // below moves every time. Messages that keep coming closer together than the interval thus
        // give one line, for the first of them.
        if (!lastNotUnderstoodAt_ || now - *lastNotUnderstoodAt_ >= hubRefusalQuietInterval) {
            EventLog::shared().record(
                "control", "OSC message not understood: " + address + " " + command.error());
        }
        lastNotUnderstoodAt_ = now;
        return;
    }
    // Checked after translation, so it sees the actual path whichever address led to it. The
    // refusal is only counted, not logged.
    if (!admitted.fromLoopback && !admitsFromNetwork(*command)) {
        std::lock_guard lock(ingress_->lock);
        ++ingress_->counters.refusedRemote;
        return;
    }
    if (hub_->applyCommand(*command, connectionID_, true, false).isAccepted()) {
        return;
    }
    {
        std::lock_guard lock(ingress_->lock);
        ++ingress_->counters.refusedByHub;
    }
    // One note per run of refusals, however long it lasts; the count is in the counters.
    const double now = mainQueue_->now();
    // Uses its own stamp, so a run of messages not understood does not silence the note about hub
    // refusals, nor the other way round.
    if (!lastHubRefusalAt_ || now - *lastHubRefusalAt_ >= hubRefusalQuietInterval) {
        EventLog::shared().record("control", "OSC commands refused by the hub");
    }
    lastHubRefusalAt_ = now;
}

}  // namespace lumetra
