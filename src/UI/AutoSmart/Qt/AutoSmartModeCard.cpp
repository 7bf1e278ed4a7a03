/*
 * Builds the Qt card for Auto Smart and the two modal sheets it opens, one for tuning and one for
 * the look pool. On the card and in the look pool, a click changes the model first, and then
 * refresh() or rebuild() reads the state back into the widgets. Changes in the observed objects
 * reach refresh() through the coalesced refresher. The tuning sheet writes each change to the
 * director at once, while the look pool works on a draft that is stored on Save.
 */
#include "UI/AutoSmart/Qt/AutoSmartModeCard.h"

#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Files/UserDefaults.h"
#include "UI/AutoSmart/AutoSmartLibrarySheetModel.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/SheetHost.h"
#include "UI/Kit/Theme.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra {

// One of the kit's symbols, tinted.
class AutoSmartSymbol final : public QWidget {
public:
    AutoSmartSymbol(std::string name, int size, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)) {
        setFixedSize(size, size);
    }
    void setTint(const Color& tint) {
        // refresh() sets the tint each time it runs, so an unchanged colour must not cost a
        // repaint.
        if (!(tint == tint_)) {
            tint_ = tint;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ShowIcons::draw(painter, name_, QRectF(rect()), toQColor(tint_));
    }

private:
    std::string name_;
    Color tint_ = Theme::textDim;
};

namespace {

// The on/off switches: a track that fills with the live colour when on, so that the state
// shows whatever the platform's own check box looks like on the dark background.
QString switchStyle() {
    // %3 is used twice and one argument fills both places. HexArgb writes the alpha into the
    // colour name, so translucent theme colours keep their transparency in the style sheet.
    return QString(
               "QCheckBox::indicator { width: 30px; height: 16px; border-radius: 8px; "
               "border: 1px solid %1; background: %2; } "
               "QCheckBox::indicator:checked { background: %3; border-color: %3; }")
        .arg(toQColor(Theme::borderStrong).name(QColor::HexArgb),
             toQColor(Theme::surfaceHi).name(QColor::HexArgb),
             toQColor(Theme::live).name(QColor::HexArgb));
}

QToolButton* iconButton(const char* symbol, const char* label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    auto* icon = new AutoSmartSymbol(symbol, 14, button);
    // The icon is a child lying on top of the button, so mouse events have to pass through it for
    // the button to get them.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setFixedSize(26, 24);
    // Centres the 14 pixel icon in the 26 by 24 button: (26 - 14) / 2 = 6 and (24 - 14) / 2 = 5.
    icon->move(6, 5);
    button->setToolTip(label);
    // The button has no text of its own, so assistive tools need this name.
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    return button;
}

// Returns a label without a parent. The caller must put it in a layout, whose widget then takes
// ownership.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const Color& colour) {
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    l->setPalette(palette);
    return l;
}

void setColour(QLabel* l, const Color& colour) {
    // Changes a copy of the label's own palette, so its other colours stay as they are.
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    l->setPalette(palette);
}

// A sheet over the main window with a fixed width.
void prepareSheet(QDialog* sheet, int width, int height = 0) {
    sheet->setModal(true);
    sheet->setFixedWidth(width);
    // A height of 0 leaves the height to the layout. A positive one is just the starting size,
    // since the width alone is fixed.
    if (height > 0) {
        sheet->resize(width, height);
    }
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

// Hands the count label back through count, which must not be null, so that the caller can update
// the text later. The header gets its parent when the caller adds it to a layout.
QWidget* sheetHeader(const QString& countLine, const char* closeLabel, QDialog* sheet,
                     QLabel** count) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(AutoSmartCardText::sheetTitle, 13, QFont::Black, Theme::text));
    *count = label(countLine, 11, QFont::Medium, Theme::textDim);
    titles->addWidget(*count);
    row->addLayout(titles);
    row->addStretch(1);
    auto* close = iconButton("xmark.circle.fill", closeLabel, header);
    // Closing here is a reject, the same path as Cancel, so a draft in the look-pool sheet is
    // dropped.
    QObject::connect(close, &QToolButton::clicked, sheet, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

}  // namespace

// Takes ownership of the audio control, but keeps the pipeline and the defaults by reference, so
// both must outlive the card. The model is built from *audio_, which therefore has to be
// initialised before it.
AutoSmartModeCard::AutoSmartModeCard(StylePipeline& pipeline,
                                     std::unique_ptr<AutoSmartAudioControl> audio,
                                     UserDefaults& defaults, MainQueue& queue,
                                     const std::vector<ObservableObject*>& observed,
                                     std::function<double()> now, QWidget* parent)
    : QWidget(parent),
      pipeline_(pipeline),
      audio_(std::move(audio)),
      defaults_(defaults),
      model_(pipeline, *audio_),
      now_(std::move(now)) {
    setObjectName("autoSmartCard");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardStyle(false);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(label(AutoSmartCardText::title, 14, QFont::Bold, Theme::text));
    header->addStretch(1);
    auto* pool = iconButton("square.stack.3d.up", AutoSmartCardText::lookPoolTooltip, this);
    auto* tuning = iconButton("slider.horizontal.3", AutoSmartCardText::tuningTooltip, this);
    header->addWidget(pool);
    header->addWidget(tuning);
    onOff_ = new QCheckBox;
    onOff_->setStyleSheet(switchStyle());
    onOff_->setToolTip(AutoSmartCardText::switchTooltip);
    onOff_->setAccessibleName("Auto Smart");
    header->addWidget(onOff_);
    column->addLayout(header);

    auto* audioRow = new QHBoxLayout;
    waveform_ = new AutoSmartSymbol("waveform", 16);
    audioRow->addWidget(waveform_);
    audioRow->addWidget(label(AutoSmartCardText::audioLabel, 12, QFont::Medium, Theme::text));
    warning_ = new AutoSmartSymbol("exclamationmark.triangle.fill", 14);
    warning_->setTint(Theme::warn);
    warning_->setToolTip(AutoSmartCardText::permissionTooltip);
    audioRow->addWidget(warning_);
    audioRow->addStretch(1);
    readout_ = label("", 12, QFont::DemiBold, Theme::textDim);
    // Replaces the font that label() set. With a fixed-width font the digits keep their place as
    // the tempo changes.
    readout_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    audioRow->addWidget(readout_);
    auto* tap = new QPushButton("TAP");
    tap->setObjectName("autoSmartTap");
    tap->setToolTip(AutoSmartCardText::tapTooltip);
    tap->setIcon(QIcon());
    tap_ = tap;
    audioRow->addWidget(tap);
    audioSwitch_ = new QCheckBox;
    audioSwitch_->setStyleSheet(switchStyle());
    audioSwitch_->setAccessibleName(AutoSmartCardText::audioLabel);
    audioRow->addWidget(audioSwitch_);
    column->addLayout(audioRow);
    audioProblem_ = label("", 11, QFont::Normal, Theme::warn);
    audioProblem_->setObjectName("autoSmartAudioProblem");
    audioProblem_->setWordWrap(true);
    // Stays hidden until refresh() finds a start failure to report.
    audioProblem_->hide();
    column->addWidget(audioProblem_);

    // clicked fires for user actions and not for setChecked(), so refresh() can set the boxes
    // without calling back into the model. With toggled, each refresh that changed a box would
    // start or stop things again.
    connect(onOff_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setAutoSmartEnabled(on);
        refresh();
    });
    connect(audioSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setMicEnabled(on);
        refresh();
    });
    connect(tap, &QPushButton::clicked, this, [this] {
        // now_ has to give monotonic seconds, as the tap tempo compares times of separate presses.
        model_.tapTempo(now_());
        refresh();
    });
    // open() returns at once instead of blocking. Each click builds a new sheet, which deletes
    // itself on closing, so no pointer to it is kept.
    connect(pool, &QToolButton::clicked, this, [this] { makeLookPoolSheet()->open(); });
    connect(tuning, &QToolButton::clicked, this, [this] { makeTuningSheet()->open(); });

    // Comes last because refresh() touches the widgets created above. The direct call below fills
    // the card without waiting for a first change.
    refresher_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { refresh(); });
    refresh();
}

// Defined here, where the types the card holds through std::unique_ptr are complete; their
// deleters need that.
AutoSmartModeCard::~AutoSmartModeCard() = default;

void AutoSmartModeCard::showEvent(QShowEvent* event) {
    // Takes the audio switch from the engine before refreshing, so an engine started or stopped
    // while the card was hidden shows correctly.
    model_.shown();
    refresh();
    QWidget::showEvent(event);
}

// Copies the whole state from the model into the widgets. It changes nothing in the model, so it
// can run at any time and as often as needed.
void AutoSmartModeCard::refresh() {
    onOff_->setChecked(model_.isAutoSmartEnabled());
    audioSwitch_->setChecked(model_.micEnabled());
    waveform_->setTint(model_.audioTint());
    warning_->setVisible(audio_->permissionDenied());
    // A start failure matters only while the user wants audio, so with the switch off the message
    // is cleared and hidden.
    const auto failure = model_.micEnabled() ? audio_->startFailure() : std::nullopt;
    audioProblem_->setText(
        failure ? QString::fromStdString(AutoSmartCardText::audioProblem(*failure)) : QString());
    audioProblem_->setVisible(failure.has_value());
    const TempoReadout readout = model_.readout();
    readout_->setText(QString::fromStdString(readout.text));
    readout_->setToolTip(QString::fromStdString(readout.tooltip));
    setColour(readout_, readout.colour);
}

QDialog* AutoSmartModeCard::makeTuningSheet() {
    // Prefers the host window as parent and falls back to the window that holds the card.
    auto* sheet = new QDialog(SheetHost::window() ? SheetHost::window() : window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName("autoSmartTuningSheet");
    prepareSheet(sheet, 420);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    QLabel* count = nullptr;
    // Read from the defaults at each opening, so the count line shows the pools as last saved and
    // not an open draft.
    const auto pools = AutoSmartModeLibrarySettings::load(defaults_);
    column->addWidget(sheetHeader(QString::fromStdString(AutoSmartCardText::countLine(
                                      pools.styleIDs.size(), pools.visualizerIDs.size())),
                                  AutoSmartCardText::closeTuningLabel, sheet, &count));
    // Without a director there are no parameters to show, so the sheet ends after its header.
    if (!model_.hasDirector()) {
        return sheet;
    }
    // QSlider holds integers, so each parameter range is spread over 1000 steps. For the range 4
    // to 40 one step is 0.036.
    constexpr int steps = 1000;
    for (const auto& row : autoSmartSliderRows) {
        auto* line = new QHBoxLayout;
        line->addWidget(label(row.title, 12, QFont::Medium, Theme::text));
        line->addStretch(1);
        auto* value = label("", 12, QFont::Medium, Theme::textDim);
        line->addWidget(value);
        column->addLayout(line);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, steps);
        slider->setAccessibleName(row.title);
        const double current = model_.parameter(row.field).value_or(row.lower);
        // Maps the value to a position: 13 in the range 4 to 40 gives (13 - 4) / 36 * 1000 = 250.
        // QSlider limits a position outside its range. This is set before the connection below, so
        // opening the sheet does not write a rounded value back.
        slider->setValue(int(std::lround((current - row.lower) / (row.upper - row.lower) * steps)));
        value->setText(QString::fromStdString(sliderValueText(row, current)));
        // Uses the sheet as context, so the connection ends with it and the captured label is not
        // used after it is gone. The row is captured by copy.
        connect(slider, &QSlider::valueChanged, sheet, [this, row, value](int position) {
            // The inverse of the mapping above: position 250 gives 4 + 36 * 250 / 1000 = 13.
            const double v = row.lower + (row.upper - row.lower) * position / double(steps);
            model_.setParameter(row.field, v);
            value->setText(QString::fromStdString(sliderValueText(row, v)));
        });
        column->addWidget(slider);
    }
    for (const auto& option : autoSmartOptionRows) {
        // "&&": a lone ampersand would mark a shortcut.
        auto* toggle = new QCheckBox(QString(option.title).replace('&', "&&"));
        // Set before toggled is connected, because toggled also fires for changes made in code and
        // would write the value straight back.
        toggle->setChecked(model_.option(option.field));
        // Compares the first character, so the tooltip must be an empty string for none, not null.
        if (*option.tooltip != '\0') {
            toggle->setToolTip(option.tooltip);
        }
        connect(
            toggle, &QCheckBox::toggled, sheet,
            [this, field = std::string(option.field)](bool on) { model_.setOption(field, on); });
        column->addWidget(toggle);
    }
    return sheet;
}

// The sheet loads its own draft from the defaults, so reopening it after Cancel starts from the
// stored pools again.
QDialog* AutoSmartModeCard::makeLookPoolSheet() {
    auto* sheet = new AutoSmartLibrarySheet(pipeline_, defaults_,
                                            SheetHost::window() ? SheetHost::window() : window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

// Builds the fixed frame once: header, section tabs, search row, scroll area and footer. The list
// of looks inside the scroll area is left to rebuild().
AutoSmartLibrarySheet::AutoSmartLibrarySheet(StylePipeline& pipeline, UserDefaults& defaults,
                                             QWidget* parent)
    : QDialog(parent),
      defaults_(defaults),
      model_(std::make_unique<AutoSmartLibrarySheetModel>(pipeline, defaults)) {
    setObjectName("autoSmartLibrarySheet");
    prepareSheet(this, 620, int(SheetHost::currentHeight(640, 420)));
    setMinimumHeight(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(sheetHeader(QString::fromStdString(model_->countLine()),
                                  "Close library settings", this, &count_));

    sections_ = new QTabBar;
    sections_->addTab("Filters");
    sections_->addTab("Effects");
    sections_->setAccessibleName("Library section");
    column->addWidget(sections_);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    search_ = new QLineEdit;
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_, 1);
    auto* all = new QPushButton("All");
    auto* none = new QPushButton("None");
    for (auto* button : {all, none}) {
        // Push buttons in a dialog are auto-default and would take over the Enter key when
        // focused. Switching that off leaves Enter to Save.
        button->setAutoDefault(false);
        searchRow->addWidget(button);
    }
    column->addLayout(searchRow);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    // rebuild() empties and refills this layout; the scroll area and its content widget stay.
    groups_ = new QVBoxLayout(content);
    groups_->setSpacing(8);
    groups_->setContentsMargins(0, 2, 0, 2);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    auto* reset = new QPushButton("Reset");
    auto* cancel = new QPushButton("Cancel");
    auto* save = new QPushButton("Save");
    save->setObjectName("autoSmartSave");
    for (auto* button : {reset, cancel}) {
        button->setAutoDefault(false);
    }
    // Enter in the search field therefore saves and closes the sheet.
    save->setDefault(true);
    footer->addWidget(reset);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(save);
    column->addLayout(footer);

    // Connected after the tabs are added, as adding the first tab already emits currentChanged.
    // The model starts with filters, which matches tab 0.
    connect(sections_, &QTabBar::currentChanged, this, [this](int index) {
        model_->setSection(index == 1 ? AutoSmartLibrarySection::effects
                                      : AutoSmartLibrarySection::filters);
        rebuild();
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setQuery(text.toStdString());
        rebuild();
    });
    // Works on the whole section, including looks that the current search hides; None does the
    // same.
    connect(all, &QPushButton::clicked, this, [this] {
        model_->selectAllCurrentSection();
        rebuild();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        model_->clearCurrentSection();
        rebuild();
    });
    // Puts the defaults into the draft of both sections; Cancel can still drop them.
    connect(reset, &QPushButton::clicked, this, [this] {
        model_->reset();
        rebuild();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        // Stores the draft before accept(), which closes the sheet and so destroys it when it is
        // set to delete on close.
        model_->save(defaults_);
        accept();
    });
    rebuild();
}

AutoSmartLibrarySheet::~AutoSmartLibrarySheet() = default;

// Throws the list away and builds it anew from the model, so ticks, bold names, group counts and
// the header count agree after a change.
void AutoSmartLibrarySheet::rebuild() {
    count_->setText(QString::fromStdString(model_->countLine()));
    search_->setPlaceholderText(model_->searchPlaceholder());
    // takeAt() hands over the layout item, and the item does not own its widget, so both are
    // deleted. Deleting a group box takes its rows along. The stretch at the end has no widget,
    // and deleting null does nothing.
    while (QLayoutItem* item = groups_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto groups = model_->visibleGroups();
    // Reached when the search has no hit and also when the section has no looks to list.
    if (groups.empty()) {
        auto* empty = label("NO MATCHES", 10, QFont::Bold, Theme::textFaint);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        groups_->addWidget(empty);
    }
    for (const auto& group : groups) {
        auto* box = new QFrame;
        box->setObjectName("autoSmartGroup");
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(10, 10, 10, 10);
        rows->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->addWidget(
            label(QString::fromStdString(group.title).toUpper(), 10, QFont::Black, Theme::textDim));
        title->addStretch(1);
        // Both numbers refer to the rows listed: with a search that leaves five looks in the
        // group, two of them ticked, the label reads "2 / 5".
        const std::size_t selected = model_->selectedCount(group);
        title->addWidget(label(QString("%1 / %2").arg(selected).arg(group.items.size()), 9,
                               QFont::Black, selected == 0 ? Theme::textFaint : Theme::brandBlue));
        rows->addLayout(title);
        for (const auto& look : group.items) {
            auto* line = new QHBoxLayout;
            // Names (media files among them) are shown as plain text.
            auto* tick = new QCheckBox;
            tick->setChecked(model_->isSelected(look->id()));
            auto* name = label(QString::fromStdString(model_->displayName(*look)), 12,
                               tick->isChecked() ? QFont::DemiBold : QFont::Medium, Theme::text);
            // By default QLabel guesses the format, and a name that looks like markup would be
            // rendered as rich text.
            name->setTextFormat(Qt::PlainText);
            line->addWidget(tick);
            line->addWidget(name);
            if (look->usesPersonMask()) {
                line->addWidget(label("MASK", 9, QFont::Bold, Theme::brandBlue));
            }
            line->addStretch(1);
            const AutoSmartCostBadge badge = costBadge(look->performanceCost());
            auto* cost = label(badge.text, 9, QFont::DemiBold, Theme::textDim);
            cost->setToolTip(badge.help);
            line->addWidget(cost);
            rows->addLayout(line);
            // The id is copied because the looks are reached through a local list that is gone
            // once rebuild() returns, while the handler lives as long as the tick box.
            connect(tick, &QCheckBox::clicked, this, [this, id = std::string(look->id())] {
                model_->toggle(id);
                // rebuild() deletes the tick box whose clicked signal is still being delivered, so
                // it has to wait until the event loop runs again. With the sheet as receiver, the
                // queued call is dropped if the sheet is destroyed first.
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
            });
        }
        groups_->addWidget(box);
    }
    // Keeps a short list at the top of the scroll area. It is a layout item like the others, so
    // the next rebuild removes it too.
    groups_->addStretch(1);
}

}  // namespace lumetra
