/*
 * Builds the strip's widgets once, then decides again on every refresh which of them to show.
 * refresh() gathers the inputs into a snapshot, PreviewTopBarItems turns that into an ordered item
 * list, widgetFor() maps each item to a widget, and the layout receives the resulting entries.
 * Clicks go through act(), which runs the action and schedules another refresh, so a chip never
 * changes its own appearance directly. The constructor has to create the layout, the chips and the
 * coalesced refresh before the first refresh() call, which uses them without checking most of
 * them.
 */
#include "UI/Preview/Qt/PreviewTopBar.h"

#include "LiveStack/StylePipeline.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Text/UnicodeText.h"
#include "Receiver/PreviewReceiver.h"
#include "Receiver/ShowReceiver.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Preview/Qt/CircleToolbarButton.h"
#include "UI/Preview/Qt/DetachButton.h"
#include "UI/Preview/Qt/OperatorStatusChipView.h"
#include "UI/Preview/Qt/PersistenceHealthChip.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"
#include "UI/Preview/Qt/PreviewTopBarLayout.h"

#include <set>

namespace lumetra {

namespace {

using Item = PreviewTopBarItems::Item;
using Kind = PreviewTopBarItems::Kind;

PreviewCapsule::Look testPatternLook() {
    PreviewCapsule::Look look = PreviewChipLooks::toned(ShowStateChip::Tone::warn);
    look.weight = QFont::Bold;
    look.icon = "checkerboard.rectangle";
    return look;
}

// Only a picture actually being received gets the live fill, border and text colours; sharing that
// is merely switched on keeps the neutral button look.
PreviewCapsule::Look sharingLook(bool receiving) {
    PreviewCapsule::Look look;
    look.weight = QFont::Bold;
    look.fill = receiving ? Theme::live : PreviewChipLooks::material;
    look.border = receiving ? Theme::live : Theme::borderStrong;
    look.content = receiving ? Theme::onLive : Theme::text;
    return look;
}

// The program camera's name is a label, not a control: no outline, dimmer and lighter than the
// buttons beside it, on the material that keeps it readable over the picture.
PreviewCapsule::Look cameraLook() {
    PreviewCapsule::Look look = PreviewChipLooks::outlined(12);
    look.border.reset();
    look.weight = QFont::DemiBold;
    look.content = Theme::textDim;
    look.icon = "video.fill";
    look.iconColor = Theme::accent;
    return look;
}

}  // namespace

PreviewTopBar::PreviewTopBar(Inputs inputs, MainQueue& queue, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), queue_(queue) {
    setObjectName("preview.topBar");
    setAttribute(Qt::WA_TranslucentBackground);
    // Everything below dereferences the receiver unchecked through receiver(), so a missing one is
    // replaced here, before any chip or refresh can ask for it.
    if (inputs_.receiver == nullptr) {
        inputs_.receiver = std::make_shared<NeutralPreviewReceiver>();
    }
    layout_ = new PreviewTopBarLayout(this, PreviewTopBarItems::spacing);
    // The recording and persistence chips exist only when their source was given. Otherwise the
    // pointers stay null, the snapshot flags stay off and widgetFor() returns null for their
    // kinds.
    if (inputs_.recordings) {
        recording_ = new RecordingStatusChip(*inputs_.recordings, queue, this);
        ProbeAnchor::mark(recording_, "preview.recording");
    }
    if (inputs_.health != nullptr) {
        persistence_ = new PersistenceHealthChip(*inputs_.health, queue, this);
        // The handler reads refresh_ when the signal arrives, not when it is connected, so the
        // signal must not fire before the end of the constructor, where refresh_ is set.
        connect(persistence_, &PersistenceHealthChip::contentChanged, this,
                [this] { refresh_->schedule(); });
    }
    // Slot i always holds the chip for allKinds[i]; widgetFor() relies on this pairing to find the
    // widget again. All the chips are made up front, and refresh() hides those whose state is not
    // active.
    for (std::size_t i = 0; i < showStates_.size(); ++i) {
        const auto chip = ShowStateChip::make(ShowStateChip::allKinds[i]);
        showStates_[i] = new PreviewCapsule(
            QString::fromUtf8(chip.label.data(), static_cast<int>(chip.label.size())),
            PreviewChipLooks::toned(chip.tone),
            [this, kind = chip.kind] {
                // The kind is captured by value because the chip description is local to this loop
                // pass. Without a style pipeline the click releases nothing and only schedules a
                // refresh.
                act([this, kind] {
                    if (inputs_.styles != nullptr) {
                        ShowStateChip::release(kind, *inputs_.styles, inputs_.showReceiver);
                    }
                });
            },
            this);
        showStates_[i]->setToolTip(QString::fromUtf8(chip.help.data(),
                                                     static_cast<int>(chip.help.size())));
        ProbeAnchor::mark(showStates_[i], QString::fromStdString("chip." + std::string(chip.id())));
    }
    // Created without text: refresh() fills in label, look and tooltip whenever the presence
    // yields a chip. A click runs the same callback as the detach button.
    output_ = new PreviewCapsule({}, PreviewChipLooks::toned(ShowStateChip::Tone::warn),
                                 [this] { act(inputs_.onDetach); }, this);
    ProbeAnchor::mark(output_, "chip.output");
    PreviewCapsule::Look copiedLook = PreviewChipLooks::toned(ShowStateChip::Tone::warn);
    copiedLook.fill = Theme::live;
    copied_ = new PreviewCapsule("COPIED", copiedLook, {}, this);
    copied_->setToolTip("Diagnostics copied to the clipboard.");
    testPattern_ = new PreviewCapsule("TEST", testPatternLook(), [this] {
        act([this] {
            if (inputs_.output != nullptr) {
                inputs_.output->setTestPattern(false);
            }
        });
    }, this);
    testPattern_->setToolTip("The output is showing the test pattern. Click to return to program.");
    ProbeAnchor::mark(testPattern_, "chip.testPattern");
    sharing_ = new PreviewCapsule(QString::fromUtf8(PreviewTopBarItems::sharingLabel.data()),
                                  sharingLook(false), {}, this);
    sharing_->setAccessibleName("PipeWire out");
    ProbeAnchor::mark(sharing_, "chip.syphon");
    camera_ = new PreviewCapsule({}, cameraLook(), {}, this);
    camera_->setSqueezable(true);
    ProbeAnchor::mark(camera_, "preview.camera");
    detach_ = new DetachButton([this] { act(inputs_.onDetach); }, this);
    ProbeAnchor::mark(detach_, "preview.detach");
    settings_ = new CircleToolbarButton("gearshape.fill", settingsLabel, std::nullopt,
                                        [this] { act(inputs_.onSettings); }, this);
    ProbeAnchor::mark(settings_, "preview.settings");
    // Taking a widget into the bar hides it, as Qt does on any change of parent, until refresh()
    // shows it again. The bar then owns it as a child but keeps using the raw pointer from
    // inputs_, so nobody else may delete it while the bar lives.
    for (QWidget* other : {inputs_.serverChip, inputs_.streamChip}) {
        if (other != nullptr) {
            other->setParent(this);
        }
    }
    // The first refresh runs directly, so the bar has its content when the constructor returns
    // instead of waiting for the queue.
    refresh_ = std::make_unique<CoalescedRefresh>(queue, inputs_.observed, [this] { refresh(); });
    refresh();
}

// Members go in reverse order of declaration, so refresh_ is destroyed first, while the inputs its
// callback reads still exist. The child widgets follow later, in the QWidget destructor.
PreviewTopBar::~PreviewTopBar() = default;

PreviewReceiver& PreviewTopBar::receiver() const { return *inputs_.receiver; }

// An empty action is allowed and leaves just the refresh. That refresh is scheduled even if no
// observed object reports a change, because callbacks such as onDetach may alter something the bar
// does not observe, and several requests can merge into one pass.
void PreviewTopBar::act(const std::function<void()>& action) {
    if (action) {
        action();
    }
    refresh_->schedule();
}

// Returns null when an item has no widget, and refresh() then leaves the item out of the bar. Show
// states are matched by raw value and operator chips by id, so operatorChips_ must already be up
// to date when this is called.
QWidget* PreviewTopBar::widgetFor(const Item& item) const {
    switch (item.kind) {
    case Kind::recording:
        return recording_;
    case Kind::server:
        return inputs_.serverChip;
    case Kind::persistence:
        return persistence_;
    case Kind::showState:
        for (std::size_t i = 0; i < showStates_.size(); ++i) {
            if (ShowStateChip::rawValue(ShowStateChip::allKinds[i]) == item.id) {
                return showStates_[i];
            }
        }
        return nullptr;
    case Kind::output:
        return output_;
    case Kind::copied:
        return copied_;
    case Kind::testPattern:
        return testPattern_;
    case Kind::syphon:
        return sharing_;
    case Kind::stream:
        return inputs_.streamChip;
    case Kind::camera:
        return camera_;
    case Kind::operatorChip: {
        const auto found = operatorChips_.find(item.id);
        return found == operatorChips_.end() ? nullptr : found->second;
    }
    case Kind::detach:
        return detach_;
    case Kind::settings:
        return settings_;
    }
    return nullptr;
}

void PreviewTopBar::refresh() {
    PreviewReceiver& receiver = this->receiver();
    PreviewTopBarItems::Snapshot snapshot;
    // The chip has to read its source first, since hasContent() is asked right afterwards and
    // decides whether it gets a place.
    if (recording_ != nullptr) {
        recording_->refresh();
        snapshot.recordingShown = recording_->hasContent();
    }
    // A chip given without a predicate counts as shown; the predicate can only hide it. The stream
    // chip below follows the same rule.
    snapshot.serverShown = inputs_.serverChip != nullptr &&
                           (!inputs_.serverChipShown || inputs_.serverChipShown());
    snapshot.persistenceShown = persistence_ != nullptr && persistence_->hasContent();
    if (inputs_.styles != nullptr) {
        snapshot.showStates = ShowStateChip::chips(*inputs_.styles, inputs_.showReceiver);
    }
    if (inputs_.presence != nullptr) {
        snapshot.output = OutputPresence::chip(
            inputs_.presence->state(), PreviewTopBarItems::camerasLive(receiver.connectedIdentities()),
            inputs_.presence->wasOpenedThisSession());
        if (snapshot.output) {
            output_->setText(QString::fromUtf8(snapshot.output->label.data(),
                                               static_cast<int>(snapshot.output->label.size())));
            output_->setLook(PreviewChipLooks::toned(snapshot.output->tone));
            output_->setToolTip(QString::fromUtf8(snapshot.output->help.data(),
                                                  static_cast<int>(snapshot.output->help.size())));
        }
    }
    snapshot.copied = inputs_.showCopied && inputs_.showCopied();
    snapshot.testPattern = inputs_.output != nullptr && inputs_.output->testPattern();
    if (const auto sharing = inputs_.sharing ? inputs_.sharing() : std::nullopt) {
        snapshot.syphonEnabled = true;
        // Both flags must hold: with serverRunning false and isReceiving true, receiving is false
        // and the chip keeps its neutral look.
        const bool receiving = sharing->serverRunning && sharing->isReceiving;
        sharing_->setLook(sharingLook(receiving));
        sharing_->setToolTip(QString::fromStdString(
            PreviewTopBarItems::sharingHelp(sharing->serverRunning, sharing->isReceiving)));
        sharing_->setAccessibleDescription(
            QString::fromStdString(PreviewTopBarItems::sharingAccessibilityValue(receiving)));
    }
    snapshot.streamShown = inputs_.streamChip != nullptr &&
                           (!inputs_.streamChipShown || inputs_.streamChipShown());
    // An override wins over the receiver's name. With neither, the camera chip keeps its old text
    // but gets no name in the snapshot.
    snapshot.cameraName = inputs_.cameraNameOverride ? inputs_.cameraNameOverride
                                                     : receiver.activeCameraDisplayName();
    if (snapshot.cameraName) {
        camera_->setText(QString::fromStdString(UnicodeText::uppercasedUTF8(*snapshot.cameraName)));
        camera_->setToolTip(QString::fromStdString(*snapshot.cameraName));
    }
    // Facts whose callback was not supplied fall back to none, or to unknown for the local
    // network, so the chip rules can run on partial inputs.
    OperatorStatusChips::Inputs facts;
    facts.health = inputs_.healthChip ? inputs_.healthChip() : std::nullopt;
    facts.webGuestsMustRescan = receiver.webGuestsMustRescan();
    facts.pinnedInterfaceMissing = receiver.pinnedInterfaceMissing();
    facts.reachability = receiver.pairingReachability();
    facts.localNetwork = inputs_.localNetwork ? inputs_.localNetwork() : LocalNetworkState::unknown;
    facts.firewall = inputs_.firewall ? inputs_.firewall() : std::nullopt;
    facts.departures = receiver.cameraDepartureChips();
    snapshot.operatorChips = OperatorStatusChips::chips(facts);
    // Operator chips are matched by id across refreshes: new ids get a widget, known ones are
    // updated in place, and the ids collected here show which widgets have become stale.
    std::set<std::string> ids;
    for (const auto& chip : snapshot.operatorChips) {
        const std::string id = chip.id();
        ids.insert(id);
        std::function<void()> action;
        // The key is copied into the action, since the chip belongs to this pass's snapshot and is
        // gone by the time of a click. A cameraLeft chip without a key takes the other branch.
        if (chip.kind == OperatorStatusChip::Kind::cameraLeft && chip.key) {
            action = [this, key = *chip.key] {
                act([this, key] { this->receiver().dismissDeparture(key); });
            };
        } else {
            action = [this] { act([this] { this->receiver().dismissWebGuestRescan(); }); };
        }
        auto found = operatorChips_.find(id);
        if (found == operatorChips_.end()) {
            // An equal chip keeps its widget and its earlier action untouched; the new action is
            // simply dropped.
            operatorChips_.emplace(id, new OperatorStatusChipView(chip, std::move(action), this));
        } else if (found->second->chip() != chip) {
            found->second->setChip(chip, std::move(action));
        }
    }
    for (auto it = operatorChips_.begin(); it != operatorChips_.end();) {
        if (!ids.contains(it->first)) {
            // Hidden at once, but deleted only from the event loop, so a handler of this chip that
            // is still running does not lose its object. Until then it remains a child of the bar.
            it->second->hide();
            it->second->deleteLater();
            it = operatorChips_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<PreviewTopBarLayout::Entry> entries;
    std::set<QWidget*> present;
    for (const auto& item : PreviewTopBarItems::items(snapshot)) {
        if (QWidget* widget = widgetFor(item)) {
            PreviewTopBarLayout::Entry entry{widget, item.priority, item.leading, item.shrinksTo};
            // The recording chip picks its own width for a given offer; other entries take the
            // offer as it is, within their limits. A null recording_ cannot match, as widget is
            // not null here.
            if (widget == recording_) {
                entry.widthAt = [chip = recording_](double offer) {
                    return chip->widthFitting(offer);
                };
            }
            entries.push_back(std::move(entry));
            present.insert(widget);
        }
    }
    // Goes through all children rather than the known members, so any child widget without an
    // entry is hidden, including adopted chips. Top-level windows parented to the bar are left
    // alone.
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
            widget->setVisible(present.contains(widget));
        }
    }
    layout_->setEntries(std::move(entries));
    // Lays out now instead of at the next layout event; updateGeometry() then tells the
    // surrounding layout that the size hint may have changed.
    layout_->activate();
    updateGeometry();
}

// The plan dates from the layout's last setGeometry(), so its length can differ from that of the
// current entries. The double bound keeps both indexes in range, and before any layout pass the
// result is empty.
std::vector<QWidget*> PreviewTopBar::visibleItems() const {
    std::vector<QWidget*> widgets;
    const auto& plan = layout_->lastPlan();
    const auto& entries = layout_->entries();
    for (std::size_t i = 0; i < entries.size() && i < plan.visible.size(); ++i) {
        if (plan.visible[i]) {
            widgets.push_back(entries[i].widget);
        }
    }
    return widgets;
}

QSize PreviewTopBar::sizeHint() const { return {layout_->sizeHint().width(), layout_->sizeHint().height()}; }

}  // namespace lumetra
