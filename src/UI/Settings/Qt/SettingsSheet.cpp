/*
 * Builds the settings dialog as a column of titled sections drawn from the owner objects handed
 * in. The constructor loads the sheet's own copies of some settings, lays out empty sections and
 * watches the owners; a published change goes through changes_ to refresh, which deletes and
 * rebuilds every section body. Controls write to their owner and, where no watched owner would
 * report the change, schedule a refresh themselves. A handler must schedule and not call refresh
 * directly, since the rebuild deletes the control that is still emitting. Owners held as raw
 * pointers must outlive the sheet.
 */
#include "UI/Settings/Qt/SettingsSheet.h"

#include "Audio/ProgramAudioEngine.h"
#include "Control/Transports/ControlTransportBox.h"
#include "Diagnostics/DiagnosticsActions.h"
#include "MediaServer/ServerProcessManager.h"
#include "Output/PipeWireFrameSharing.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/ReceiverSettings.h"
#include "Render/RenderScaleController.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/SheetHost.h"
#include "UI/Kit/Qt/StatusDot.h"
#include "UI/Kit/Theme.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/Qt/StreamSettingsSection.h"
#include "UI/Settings/SettingsSheetActions.h"
#include "UI/Settings/SettingsSheetTexts.h"
#include "Updates/InstallLocation.h"
#include "Updates/UpdateController.h"
#include "Updates/Updater.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra {

namespace Texts = SettingsSheetTexts;

namespace {

// Gives the color as #AARRGGBB, alpha first, which Qt style sheets accept; opaque red becomes
// #ffff0000. The plain name() would drop the alpha.
QString css(const Color& color) {
    return toQColor(color).name(QColor::HexArgb);
}

// The label has no parent yet: it gets one, and with it an owner, when its layout belongs to a
// widget. Wrapping is on by default, so callers with short fixed texts turn it off again. Size and
// weight go through the font and only the color through the style sheet, so a caller can still
// adjust the font afterwards.
QLabel* makeText(const QString& text, int pixels, const Color& color, bool bold = false,
                 bool mono = false) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    if (mono) {
        font.setFamily("monospace");
        font.setStyleHint(QFont::Monospace);
    }
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet("color: " + css(color) + ";");
    return label;
}

QLabel* hint(const QString& text) {
    return makeText(text, 10, Theme::textFaint);
}

// The margins are zeroed because a nested row would otherwise bring the style's default margins
// and fall out of line with its section.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Lays out one button per chip, wrapping to new lines as the width requires. A tap reports the
// chip's key, not its label, so labels can change without touching the handlers. With enabled
// false the chips still show their choice but take no taps, and several callers rely on that to
// keep a null owner from being used.
QWidget* chipFlow(const std::vector<Texts::Chip>& chips, bool enabled,
                  const std::function<void(const std::string&)>& tap) {
    auto* area = new QWidget;
    auto* flow = new FlowLayout(area, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Texts::Chip& chip : chips) {
        // tap is copied into each button's handler, because the caller's function object is often
        // a temporary that is gone before the first click.
        auto* button = new ChipButton(
            QString::fromStdString(chip.label), chip.uppercased,
            [tap, key = chip.key] { tap(key); }, area);
        button->setSelected(chip.selected);
        button->setEnabled(enabled);
        flow->addWidget(button);
    }
    return area;
}

// A switch-like check box: a small track, filled with the tint while on.
void styleSwitch(QCheckBox* box, const Color& tint) {
    box->setStyleSheet("QCheckBox { color: " + css(Theme::text) +
                       "; } QCheckBox::indicator { width: 26px; height: 14px; border-radius: 7px; "
                       "background: " +
                       css(Theme::surfaceHi) + "; border: 1px solid " + css(Theme::borderStrong) +
                       "; } QCheckBox::indicator:checked { background: " + css(tint) +
                       "; } QCheckBox:disabled { color: " + css(Theme::textDisabled) + "; }");
}

// The checked state is set before the caller connects to toggled, so building a section never
// fires the handler and never writes back to the owner.
QCheckBox* toggle(const QString& accessibleName, bool on, bool enabled, const Color& tint) {
    auto* box = new QCheckBox;
    box->setAccessibleName(accessibleName);
    box->setChecked(on);
    box->setEnabled(enabled);
    styleSwitch(box, tint);
    return box;
}

QPushButton* smallButton(const QString& text, const QString& tooltip) {
    auto* button = new QPushButton(text);
    QFont font = button->font();
    font.setPixelSize(10);
    font.setBold(true);
    button->setFont(font);
    button->setToolTip(tooltip);
    return button;
}

}  // namespace

// One titled section; its body is rebuilt from its owner on every change that alters it.
struct SettingsSheet::Section {
    // Holds the heading with the body under it. It stays in place across rebuilds, so the order of
    // the sections in the column does not change.
    QWidget* widget = nullptr;
    QWidget* body = nullptr;
    // Fills the fresh body through add. It runs again on every rebuild, so it has to read the
    // current state each time and keep no pointers to widgets of an earlier run.
    std::function<void(Section&)> build;
    // The body to fill: widgets and rows go in here.
    QVBoxLayout* layout = nullptr;
    void add(QWidget* w) { layout->addWidget(w); }
    void add(QLayout* l) { layout->addLayout(l); }
    // Replaces the body as a whole instead of updating its controls. Deleting the old one destroys
    // its child widgets together with their connections, which is why this must not run inside a
    // signal of one of them. On the first call body is null and the delete does nothing. The cast
    // relies on addSection having given widget a QVBoxLayout.
    void rebuild() {
        delete body;
        body = new QWidget(widget);
        layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        // Runs after layout points at the new body; the previous layout was deleted with the old
        // one.
        build(*this);
        static_cast<QVBoxLayout*>(widget->layout())->addWidget(body);
    }
    // The gap between the rows of the body; addSection uses the same value between heading and
    // body.
    int spacing = 8;
};

// Builds a sheet around a stream output alone. The other owners stay null, so their controls come
// up disabled or empty, and the device and interface lists are replaced by empty ones so that no
// hardware or network is queried.
SettingsSheet::SettingsSheet(std::shared_ptr<StreamOutput> stream, bool programAudioOn,
                             QWidget* parent, MainQueue* queue)
    : SettingsSheet(
          [&] {
              Owners owners;
              owners.stream = std::move(stream);
              owners.queue = queue;
              owners.listDevices = [](auto done) { done({}); };
              owners.networkCandidates = [] { return std::vector<LANCandidate>{}; };
              return owners;
          }(),
          parent) {
    // The delegated constructor has set this to false, as there is no audio engine to ask. The
    // given value is put in afterwards, and the second refresh brings it to the audio section and
    // the stream section.
    audioOutEnabled_ = programAudioOn;
    refresh();
}

// The order matters: settings are loaded first, then the sections are added, then changes_ is
// created, and only then are the bodies built and the devices requested. Control handlers use
// changes_ without a check, so it has to exist before a control can be used.
SettingsSheet::SettingsSheet(Owners owners, QWidget* parent)
    : QDialog(parent), owners_(std::move(owners)) {
    setWindowTitle("Settings");
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    resize(sheetWidth, int(SheetHost::currentHeight(preferredHeight, minimumHeight)));
    setMinimumHeight(int(minimumHeight));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    setPalette(palette);

    // What the sheet loads as it opens.
    selectedDeviceUID_ = defaults().string(Texts::audioDeviceKey);
    // Taken from the running engine, not from a stored setting; without an engine the switch
    // starts off.
    audioOutEnabled_ = owners_.programAudio && owners_.programAudio->isRunning();
    programVolume_ = ProgramAudioPreference(defaults()).volume();
    preferredInterface_ = defaults().string(std::string(NetworkInfo::preferredInterfaceKey));
    // An empty stored name counts as no preference, so the Automatic chip is the one selected.
    if (preferredInterface_ && preferredInterface_->empty()) {
        preferredInterface_.reset();
    }
    // Read once as the sheet opens; refresh redraws this list but does not query the network
    // again.
    networkCandidates_ = owners_.networkCandidates ? owners_.networkCandidates()
                                                   : NetworkInfo::lanDiagnostics().candidates;
    // Asks for the device list and lets the answer store it and schedule a redraw. It serves both
    // the first load at the end of the constructor and later hardware changes.
    auto reloadDevices = [this, alive = std::weak_ptr(alive_)] {
        auto done = [this, alive](std::vector<AudioInputDevices::DeviceInfo> devices) {
            // The answer can arrive after the sheet is gone. alive_ goes with the sheet, so the
            // expired pointer tells the callback to leave before it touches any member.
            if (alive.expired()) {
                return;
            }
            inputDevices_ = std::move(devices);
            // A list that arrives before changes_ exists is only stored; the constructor's own
            // refresh then draws it.
            if (changes_) {
                changes_->schedule();
            }
        };
        if (owners_.listDevices) {
            owners_.listDevices(done);
        } else {
            AudioInputDevices::inputDevices(done, AudioInputDevices::hardware(), queue());
        }
    };
    // Device changes are followed only when the list comes from the hardware; a list function
    // supplied by the owners is asked once, at opening.
    if (!owners_.listDevices) {
        deviceChanges_ = std::make_unique<AudioInputDevices::ChangeObserver>(
            reloadDevices, AudioInputDevices::hardware(), queue());
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 12);
    headerColumn->setSpacing(12);
    auto* headerRow = row(0);
    auto* title = makeText("SETTINGS", 14, Theme::text, true);
    QFont titleFont = title->font();
    // Replaces the bold weight set by makeText with the heavier Black.
    titleFont.setWeight(QFont::Black);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    title->setFont(titleFont);
    title->setWordWrap(false);
    ProbeAnchor::mark(title, "settings.title");
    auto* close = new QToolButton(header);
    close->setAutoRaise(true);
    close->setText(QString::fromUtf8("✕"));
    close->setStyleSheet("QToolButton { color: " + css(Theme::textDim) +
                         "; border: none; font-size: 18px; }");
    close->setToolTip("Close Settings");
    close->setAccessibleName("Close settings");
    ProbeAnchor::mark(close, "settings.close");
    // The same way out as the Escape key, so both close the dialog with the Rejected result.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(close);
    headerColumn->addLayout(headerRow);
    auto* divider = new QFrame(header);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color: " + css(Theme::border) + ";");
    headerColumn->addWidget(divider);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(24, 0, 24, 24);
    sections->setSpacing(18);
    // The order of these calls is the order on screen. Each only adds a heading and stores the
    // build function; the bodies stay absent until the first refresh.
    addSection(sections, "UPDATES", 8, [this](Section& s) { buildUpdates(s); });
    addSection(sections, "INPUT ASPECT", 8, [this](Section& s) { buildInputAspect(s); });
    addSection(sections, "OUTPUT ASPECT", 8, [this](Section& s) { buildOutputAspect(s); });
    addSection(sections, "FIT MODE", 8, [this](Section& s) { buildFitMode(s); });
    addSection(sections, "RENDER SCALE", 8, [this](Section& s) { buildRenderScale(s); });
    if (owners_.stream) {
        // Kept outside sections_ because it is a widget that refreshes itself and is not rebuilt;
        // refresh therefore handles it separately. Without a stream output the section is left out
        // and stream_ stays null.
        stream_ = new StreamSettingsSection(owners_.stream, audioOutEnabled_, body, owners_.queue);
        sections->addWidget(stream_);
    }
    addSection(sections, "PIPEWIRE OUT", 8, [this](Section& s) { buildSyphon(s); });
    addSection(sections, "NETWORK INTERFACE", 8, [this](Section& s) { buildNetwork(s); });
    addSection(sections, "AUDIO INPUT DEVICE", 8, [this](Section& s) { buildAudioInput(s); });
    addSection(sections, "AUDIO OUT", 8, [this](Section& s) { buildAudioOut(s); });
    addSection(sections, "CONTROL ACCESS", 8, [this](Section& s) { buildControlAccess(s); });
    addSection(sections, "LOCAL SERVER", 6, [this](Section& s) { buildLocalServer(s); });
    addSection(sections, "DIAGNOSTICS", 6, [this](Section& s) { buildDiagnostics(s); });
    sections->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Owners whose changes the sections show. The audio engines are left out: their level
    // meters publish many times a second, and the sheet's audio copies change only here.
    std::vector<ObservableObject*> observed;
    // Skips owners that were not supplied, so the refresh gets no null object to observe.
    auto watch = [&observed](ObservableObject* object) {
        if (object != nullptr) {
            observed.push_back(object);
        }
    };
    watch(owners_.updates);
    watch(owners_.output);
    watch(owners_.renderScale);
    watch(owners_.serverProcess.get());
    watch(owners_.syphon);
    watch(owners_.diagnostics);
    watch(owners_.persistence);
    // Brings changes from the watched owners and explicit schedule calls together into one refresh
    // on the main queue.
    changes_ = std::make_unique<CoalescedRefresh>(queue(), observed, [this] { refresh(); });
    refresh();
    // Comes last so that even a list delivered at once finds changes_ ready and leads to a
    // scheduled redraw.
    reloadDevices();
}

// Defined here because Section is complete only in this file, and destroying the unique_ptrs in
// sections_ needs the complete type.
SettingsSheet::~SettingsSheet() = default;

// Falls back to the shared store when the owners name none. The constructor already uses it, so
// owners_ has to be initialized before the first call.
UserDefaults& SettingsSheet::defaults() const {
    return owners_.defaults != nullptr ? *owners_.defaults : UserDefaults::shared();
}

MainQueue& SettingsSheet::queue() const {
    return owners_.queue != nullptr ? *owners_.queue : MainQueue::shared();
}

// Adds an empty section with its heading to the column. The Section lives on the heap under a
// unique_ptr, so the returned pointer stays valid while sections_ grows. The body comes with the
// first refresh, which needs build to be set by then.
SettingsSheet::Section* SettingsSheet::addSection(QVBoxLayout* column, const QString& title,
                                                  int spacing,
                                                  std::function<void(Section&)> build) {
    auto* section = sections_.emplace_back(std::make_unique<Section>()).get();
    section->widget = new QWidget(column->parentWidget());
    auto* layout = new QVBoxLayout(section->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* heading = makeText(title, 10, Theme::textDim, true);
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(font);
    layout->addWidget(heading);
    section->spacing = spacing;
    section->build = std::move(build);
    column->addWidget(section->widget);
    return section;
}

// Redraws everything from the current state, whichever owner changed. It deletes the controls of
// all sections, so it belongs on a turn of the queue where none of them is in the middle of a
// signal.
void SettingsSheet::refresh() {
    for (const auto& section : sections_) {
        section->rebuild();
    }
    if (stream_ != nullptr) {
        // The presenter gets the audio state before its section is refreshed, so the redraw
        // already shows the new value.
        stream_->presenter().setProgramAudioOn(audioOutEnabled_);
        stream_->refresh();
    }
}

// Leaves the choice of lines and button to Texts::updatesSection and only turns its answer into
// widgets. A missing update controller is passed as not configured, unable to check and without a
// pending version.
void SettingsSheet::buildUpdates(Section& s) {
    UpdateController* updates = owners_.updates;
    std::optional<std::string> warning;
    // A warning supplied by the owners takes the place of the lookup. Otherwise the install
    // location is consulted only when updates are configured.
    if (owners_.installWarning) {
        warning = *owners_.installWarning;
    } else if (updates != nullptr && updates->isConfigured()) {
        warning = InstallLocation::current().updateWarning();
    }
    const auto section = Texts::updatesSection(
        updates != nullptr && updates->isConfigured(),
        updates != nullptr && updates->canCheckForUpdates(),
        updates != nullptr ? updates->pendingUpdateVersion() : std::nullopt, warning);
    for (const std::string& line : section.dimLines) {
        s.add(makeText(QString::fromStdString(line), 10, Theme::textDim));
    }
    if (section.button) {
        auto* button = new QPushButton(QString::fromStdString(*section.button));
        button->setEnabled(section.buttonEnabled);
        ProbeAnchor::mark(button, "settings.updates.check");
        connect(button, &QPushButton::clicked, this, [updates] {
            // The updater is fetched at the click, not when the button is built, and a null one
            // makes the click do nothing.
            if (Updater* updater = updates->controller()) {
                updater->checkForUpdates();
            }
        });
        auto* line = row(0);
        line->addWidget(button);
        line->addStretch(1);
        s.add(line);
    }
    s.add(hint(QString::fromStdString(section.faintLine)));
}

// Offers the sizes the receiver reports, with Auto in front. Without a receiver the option list is
// empty and the chips are disabled, which keeps the tap handler from reaching a null receiver.
void SettingsSheet::buildInputAspect(Section& s) {
    ReceiverSettings* receiver = owners_.receiver;
    const auto options =
        receiver ? receiver->availableCaptureOptions() : std::vector<CameraCaptureOption>{};
    const auto selected = receiver ? receiver->selectedCapture() : std::nullopt;
    std::vector<Texts::NamedOption> named;
    for (const auto& option : options) {
        named.push_back({option.identity(), option.label});
    }
    const auto chips = Texts::choiceChips(
        "Auto", named, selected ? std::optional(selected->identity()) : std::nullopt, true);
    // The options are copied into the handler, so a tap is resolved against the list that was on
    // screen even if the receiver's list has changed since.
    s.add(chipFlow(chips, receiver != nullptr, [this, options](const std::string& key) {
        // Stays empty when no option has the tapped key; this is how Auto clears the selection.
        std::optional<CameraCaptureOption> chosen;
        for (const auto& option : options) {
            if (option.identity() == key) {
                chosen = option;
            }
        }
        // Choosing the current size again is not passed on to the receiver.
        if (owners_.receiver->selectedCapture() != chosen) {
            owners_.receiver->setSelectedCapture(chosen);
        }
        // The receiver is not among the watched owners, so the new selection would not show
        // without this call.
        changes_->schedule();
    }));
    if (options.empty()) {
        s.add(hint("Connect a camera to see its supported sizes."));
    }
}

// Builds one chip per aspect, with the raw value as key and the label as text. A tap only changes
// the output config; the redraw relies on that owner being watched. With no config, no chip is
// selected and all are disabled.
void SettingsSheet::buildOutputAspect(Section& s) {
    OutputConfig* output = owners_.output;
    std::vector<Texts::Chip> chips;
    for (const auto aspect : OutputConfig::allAspects) {
        chips.push_back({std::string(OutputConfig::rawValue(aspect)),
                         std::string(OutputConfig::label(aspect)), true,
                         output != nullptr && output->aspect() == aspect});
    }
    s.add(chipFlow(chips, output != nullptr, [output](const std::string& key) {
        // A key that names no aspect is ignored.
        if (auto aspect = OutputConfig::aspectFromRawValue(key)) {
            output->setAspect(*aspect);
        }
    }));
}

void SettingsSheet::buildFitMode(Section& s) {
    OutputConfig* output = owners_.output;
    std::vector<Texts::Chip> chips;
    for (const auto fit : OutputConfig::allFitModes) {
        chips.push_back({std::string(OutputConfig::rawValue(fit)),
                         std::string(OutputConfig::label(fit)), true,
                         output != nullptr && output->fit() == fit});
    }
    s.add(chipFlow(chips, output != nullptr, [output](const std::string& key) {
        // Finds the mode by comparing raw values, the same strings that were used as keys above;
        // no match leaves the fit unchanged.
        for (const auto fit : OutputConfig::allFitModes) {
            if (OutputConfig::rawValue(fit) == key) {
                output->setFit(fit);
            }
        }
    }));
}

// Works like the two sections above, with the mode's name as key. The controller is watched, so
// the handler does not schedule a redraw.
void SettingsSheet::buildRenderScale(Section& s) {
    RenderScaleController* scale = owners_.renderScale;
    using Mode = RenderScaleController::Mode;
    std::vector<Texts::Chip> chips;
    for (const Mode mode : RenderScaleController::allModes) {
        chips.push_back({std::string(RenderScaleController::modeName(mode)),
                         Texts::renderScaleLabel(mode), true,
                         scale != nullptr && scale->mode() == mode});
    }
    s.add(chipFlow(chips, scale != nullptr, [scale](const std::string& key) {
        if (auto mode = RenderScaleController::modeNamed(key)) {
            scale->setMode(*mode);
        }
    }));
}

void SettingsSheet::buildSyphon(Section& s) {
    PipeWireFrameSharing* syphon = owners_.syphon;
    auto* line = row(8);
    auto* box = toggle("PipeWire out", syphon != nullptr && syphon->isEnabled(), syphon != nullptr,
                       Theme::accent);
    ProbeAnchor::mark(box, "settings.toggle.syphon");
    // The pointer is not checked because the box is disabled without an owner and so cannot be
    // clicked. The owner is watched, hence no schedule.
    connect(box, &QCheckBox::toggled, this, [syphon](bool on) { syphon->setEnabled(on); });
    line->addWidget(box);
    line->addStretch(1);
    // A layout cannot carry a tooltip, so the row is wrapped in a widget that can.
    auto* holder = new QWidget;
    holder->setLayout(line);
    holder->setToolTip(
        "Apps on this computer that read PipeWire video, such as GStreamer's pipewiresrc, can "
        "take the program from \"Lumetra Program\".");
    s.add(holder);
    s.add(
        hint("Publishes the program as the PipeWire video source \"Lumetra Program\" for "
             "other apps on this computer."));
}

// The chips stay enabled without a receiver, since the choice is also a stored setting.
// selectNetworkInterface can thus be called with a null receiver. The key is the bare interface
// name, while the label adds the address.
void SettingsSheet::buildNetwork(Section& s) {
    std::vector<Texts::NamedOption> named;
    for (const LANCandidate& candidate : networkCandidates_) {
        named.push_back({candidate.name, candidate.name + " " + candidate.addr});
    }
    s.add(chipFlow(Texts::choiceChips("Automatic", named, preferredInterface_, false), true,
                   [this](const std::string& key) {
                       // The Automatic chip reports an empty key, which is turned into nullopt so
                       // that the sheet and the action share one form of no preference.
                       preferredInterface_ =
                           key.empty() ? std::nullopt : std::optional<std::string>(key);
                       SettingsSheetActions::selectNetworkInterface(preferredInterface_, defaults(),
                                                                    owners_.receiver);
                       changes_->schedule();
                   }));
}

// Until the device list arrives only the System default chip is there; the callback in the
// constructor stores the list and schedules this section again. An empty key stands for the system
// default and is passed on as nullopt.
void SettingsSheet::buildAudioInput(Section& s) {
    std::vector<Texts::NamedOption> named;
    for (const auto& device : inputDevices_) {
        named.push_back({device.uid, device.name});
    }
    auto* area =
        chipFlow(Texts::choiceChips("System default", named, selectedDeviceUID_, false), true,
                 [this](const std::string& key) {
                     selectDevice(key.empty() ? std::nullopt : std::optional<std::string>(key));
                 });
    area->setToolTip(
        "Input device for beat detection and Audio out (shared) — one choice drives both.");
    ProbeAnchor::mark(area, "settings.audio.devices");
    s.add(area);
}

// Shows the volume slider only while audio out is on; otherwise a stretch takes its place and the
// switch stays at the right edge. The switch needs an engine, but the slider follows
// audioOutEnabled_ alone, so it can appear without one when the first constructor was given
// programAudioOn.
void SettingsSheet::buildAudioOut(Section& s) {
    ProgramAudioEngine* engine = owners_.programAudio.get();
    auto* holder = new QWidget;
    auto* line = row(8);
    holder->setLayout(line);
    if (engine != nullptr && engine->permissionDenied()) {
        auto* warning = makeText(QString::fromUtf8("⚠"), 10, Theme::warn, true);
        warning->setToolTip("Microphone access is blocked in the system settings.");
        line->addWidget(warning);
    }
    if (audioOutEnabled_) {
        auto* slider = new QSlider(Qt::Horizontal);
        // The range is set before the value: a new slider ends at 99 and would clamp 500 to that.
        // The scale is thousandths, so a volume of 0.25 becomes 250, and the handler turns 250
        // back into 0.25. Rounding keeps a product just below a whole number from losing a step.
        slider->setRange(0, 1000);
        slider->setValue(int(std::lround(programVolume_ * 1000)));
        slider->setToolTip(QString::fromStdString(Texts::volumeTooltip(programVolume_)));
        ProbeAnchor::mark(slider, "settings.audioOut.volume");
        connect(slider, &QSlider::valueChanged, this, [this, slider](int value) {
            // No refresh is scheduled here, since the rebuild would delete the slider while it is
            // being dragged. The tooltip is therefore updated by hand.
            setProgramVolume(value / 1000.0);
            slider->setToolTip(QString::fromStdString(Texts::volumeTooltip(programVolume_)));
        });
        line->addWidget(slider, 1);
    } else {
        line->addStretch(1);
    }
    auto* box = toggle("Audio out", audioOutEnabled_, engine != nullptr, Theme::accent);
    ProbeAnchor::mark(box, "settings.toggle.audioOut");
    connect(box, &QCheckBox::toggled, this, [this, engine](bool on) {
        // The engine is not watched, so this copy is what the next refresh draws and what it hands
        // to the stream section.
        audioOutEnabled_ = on;
        if (on) {
            engine->start();
        } else {
            engine->stop();
        }
        // Redrawn on the next turn: this switch is still in its own signal.
        changes_->schedule();
    });
    line->addWidget(box);
    holder->setToolTip(
        "Plays the device chosen above through this computer's audio output and, while on, adds "
        "it as the AAC audio track of output recordings — what you hear is what you record. "
        "Volume 0% is silent in both. A recording already running when Audio out turns on stays "
        "video-only.");
    s.add(holder);
    s.add(hint("Adds the input as the audio track of output recordings. Off at every launch."));
}

// Lists one row per transport, then the LAN switch, and the token controls only while LAN access
// is on. Without transports there are no rows and the switch is off and disabled.
void SettingsSheet::buildControlAccess(Section& s) {
    ControlTransportBox* transports = owners_.transports.get();
    if (transports != nullptr) {
        for (const TransportExposure& exposure : transports->exposure()) {
            auto* line = row(6);
            line->addWidget(new StatusDot(Texts::exposureDotColor(exposure)));
            auto* name = makeText(QString::fromStdString(exposure.name), 10, Theme::text, true);
            name->setWordWrap(false);
            line->addWidget(name);
            line->addWidget(makeText(QString::fromStdString(exposure.detail), 10, Theme::textDim));
            line->addStretch(1);
            s.add(line);
        }
    }
    const bool lan =
        transports != nullptr && transports->accessPolicy().scope == ControlAccessScope::lan;
    auto* box = new QCheckBox("Allow control from the network (LAN)");
    QFont font = box->font();
    font.setPixelSize(11);
    box->setFont(font);
    box->setChecked(lan);
    box->setEnabled(transports != nullptr);
    styleSwitch(box, Theme::warn);
    ProbeAnchor::mark(box, "settings.toggle.lan");
    connect(box, &QCheckBox::toggled, this, [this, transports](bool on) {
        transports->setScope(on ? ControlAccessScope::lan : ControlAccessScope::localhostOnly);
        // The transports are not watched, so this call is what brings the new exposure rows and
        // shows or hides the token controls.
        changes_->schedule();
    });
    s.add(box);
    // Leaving here also means that transports is non-null for everything below, as lan can only be
    // true with an owner present.
    if (!lan) {
        return;
    }
    s.add(
        makeText("HTTP/WS clients must send Authorization: Bearer <token>. OSC has no auth — "
                 "trusted networks only.",
                 9, Theme::textFaint));
    auto* line = row(6);
    // maskedToken takes no argument, so the label shows nothing of the token, not even its length.
    auto* masked =
        makeText(QString::fromStdString(Texts::maskedToken()), 10, Theme::textDim, false, true);
    masked->setWordWrap(false);
    ProbeAnchor::mark(masked, "settings.token");
    line->addWidget(masked);
    line->addStretch(1);
    auto* copy = smallButton("COPY", "Copy the control token to the clipboard.");
    ProbeAnchor::mark(copy, "settings.token.copy");
    connect(copy, &QPushButton::clicked, this, [this, transports] {
        // Read at the click, so a copy made after a rotation yields the new token.
        const std::string& token = transports->accessPolicy().authToken;
        // A copy function supplied by the owners takes the place of the system clipboard.
        if (owners_.copyToken) {
            owners_.copyToken(token);
        } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(token));
        }
    });
    auto* rotate = smallButton("ROTATE",
                               "Replace the token. Every connected controller must be "
                               "given the new one.");
    ProbeAnchor::mark(rotate, "settings.token.rotate");
    connect(rotate, &QPushButton::clicked, this, [this] {
        // When the override is set it gives the answer and no dialog is shown.
        const bool confirmed =
            confirmRotationOverride ? confirmRotationOverride() : confirmRotation(this);
        if (confirmed) {
            rotateToken();
        }
    });
    line->addWidget(copy);
    line->addWidget(rotate);
    s.add(line);
}

// Swallows Return and the keypad's Enter. QDialog would otherwise click a default button, and push
// buttons in a dialog are candidates for that by themselves, so a stray Enter could press one such
// as ROTATE. Other keys, Escape included, keep their usual meaning.
void SettingsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Asks for the height again at every show, so a height the user dragged earlier is not kept when
// the sheet is reopened. The width is fixed.
void SettingsSheet::showEvent(QShowEvent* event) {
    resize(sheetWidth, int(SheetHost::currentHeight(preferredHeight, minimumHeight)));
    QDialog::showEvent(event);
}

// Blocks until the question is answered and returns true only for the Rotate button. Cancel is
// both the default and the escape button, so Enter and Escape each leave the token as it is.
bool SettingsSheet::confirmRotation(QWidget* parent) {
    QMessageBox alert(parent);
    alert.setWindowModality(Qt::WindowModal);
    alert.setText("Rotate the control token?");
    alert.setInformativeText("Every connected controller must be given the new token.");
    QPushButton* cancel = alert.addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* rotate = alert.addButton("Rotate", QMessageBox::DestructiveRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == rotate;
}

void SettingsSheet::rotateToken() {
    // The token stays in its owner-only file; the transports restart when they were started.
    if (owners_.transports) {
        owners_.transports->rotateToken();
    }
    // Scheduled because the transports are not watched; the call came from the ROTATE button,
    // which a direct refresh would delete.
    changes_->schedule();
}

// Without a process manager the section shows the idle state. The manager is watched, so state
// changes redraw the row without any call from here.
void SettingsSheet::buildLocalServer(Section& s) {
    const auto state = owners_.serverProcess ? owners_.serverProcess->state()
                                             : ServerProcessManager::State::idle();
    auto* line = row(6);
    line->addWidget(new StatusDot(Texts::serverStateColor(state)));
    auto* text =
        makeText(QString::fromStdString(Texts::serverStateText(state)), 10, Theme::textDim);
    ProbeAnchor::mark(text, "settings.server.state");
    line->addWidget(text, 1);
    if (state.kind == ServerProcessManager::State::Kind::failed) {
        auto* retry = new ChipButton(
            "Retry", true, [server = owners_.serverProcess] { server->retryAfterFailure(); });
        ProbeAnchor::mark(retry, "settings.server.retry");
        line->addWidget(retry);
    }
    s.add(line);
    // The state's own text goes on a line below in monospace, in addition to the status text in
    // the row.
    if (state.kind == ServerProcessManager::State::Kind::notFound) {
        s.add(makeText(QString::fromStdString(state.text), 9, Theme::warn, false, true));
    }
}

// Puts the two actions and their latest outcome in one row, followed by the persistence warnings.
// The outcome flags live in the actions object, which is watched, so the status appears and
// disappears through ordinary refreshes.
void SettingsSheet::buildDiagnostics(Section& s) {
    DiagnosticsActions* actions = owners_.diagnostics;
    auto* line = row(6);
    auto* copy = new ChipButton("Copy", true, [actions] {
        // The provider is checked at the click, since it can change after the button was built;
        // without one the click does nothing, although the button is enabled.
        if (actions != nullptr && actions->hasProvider()) {
            actions->copyDiagnostics(false);
        }
    });
    auto* exportBundle = new ChipButton("Export bundle", true, [actions] {
        if (actions != nullptr && actions->hasProvider()) {
            actions->exportSupportBundle(false);
        }
    });
    copy->setEnabled(actions != nullptr);
    exportBundle->setEnabled(actions != nullptr);
    ProbeAnchor::mark(copy, "settings.diagnostics.copy");
    ProbeAnchor::mark(exportBundle, "settings.diagnostics.export");
    line->addWidget(copy);
    line->addWidget(exportBundle);
    // The status takes the rest of the row, so a failure's reason wraps into its two lines.
    bool status = false;
    if (actions != nullptr) {
        if (auto shown = Texts::diagnosticsStatus(actions->showCopied(), actions->showExported(),
                                                  actions->showExportFailed(),
                                                  actions->exportFailureReason())) {
            auto* label = makeText(QString::fromStdString(shown->text), 10, shown->color, true);
            // Limits the wrapped text to two lines of the label's font, so a long failure reason
            // cannot push the rest of the section down.
            label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2);
            ProbeAnchor::mark(label, "settings.diagnostics.status");
            line->addWidget(label, 1);
            status = true;
        }
    }
    // Without a status label nothing in the row would take the spare width, so a stretch keeps the
    // two buttons at the left.
    if (!status) {
        line->addStretch(1);
    }
    s.add(line);
    // PersistenceIssuesList: one warning line per recorded issue.
    if (owners_.persistence != nullptr) {
        for (const std::string& issue : owners_.persistence->summaryLines()) {
            s.add(makeText(QString::fromStdString(issue), 10, Theme::warn));
        }
    }
}

// Updates the sheet's copy first, then hands the choice to the stored settings and both audio
// engines. nullopt means the system default. Either engine may be absent and is then passed as
// null.
void SettingsSheet::selectDevice(const std::optional<std::string>& uid) {
    selectedDeviceUID_ = uid;
    SettingsSheetActions::selectDevice(uid, defaults(), owners_.audio.get(),
                                       owners_.programAudio.get());
    // A chip's tap leads here: the sections are redrawn on the next turn, not under it.
    changes_->schedule();
}

// Called for every step of a slider drag. It updates the copy that the tooltip and the next
// rebuild read, then passes the value on, and leaves the sections as they are.
void SettingsSheet::setProgramVolume(double volume) {
    programVolume_ = volume;
    SettingsSheetActions::setProgramVolume(volume, defaults(), owners_.programAudio.get());
}

}  // namespace lumetra
