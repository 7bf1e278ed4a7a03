/*
 * Shows recordings as standalone rows or as session groups that hold one row per clip. Data comes
 * in through setValues, which returns false and touches nothing when the values equal those
 * already shown, and true after a redraw. Clicks and context menus go out through the Actions
 * callbacks handed over at construction. A group passes each clip its share of the values and
 * turns the clip's callbacks into calls that name the recording.
 */
#include "UI/Recordings/Qt/RecordingRows.h"

#include "Platform/Text/TextLocale.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/OnScreenPopup.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/RecordingTexts.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra {

namespace {

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// The action is copied into the connection, so the caller's function need not outlive the call. An
// empty one gives a button that does nothing.
void connectClick(QAbstractButton* button, const std::function<void()>& action) {
    QObject::connect(button, &QAbstractButton::clicked, button, [action] {
        if (action) {
            action();
        }
    });
}

// The menu is the connection's context, so the copied action goes away with the menu.
void addMenuAction(QMenu* menu, const QString& text, const std::function<void()>& action) {
    QObject::connect(menu->addAction(text), &QAction::triggered, menu, [action] {
        if (action) {
            action();
        }
    });
}

void runMenu(QMenu* menu, QContextMenuEvent* event) {
    // The menu deletes itself on closing, so it must come from new, and the caller may not keep
    // the pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    OnScreenPopup::popUp(*menu, event->globalPos());
    event->accept();
}

}  // namespace

// MARK: truncated chip

TruncatedChip::TruncatedChip(QWidget* parent) : QWidget(parent) {
    // Set as the widget's own font because sizeHint and paintEvent both read it back through
    // font().
    QFont face = font();
    face.setPixelSize(8);
    face.setWeight(QFont::Black);
    face.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    setFont(face);
    setToolTip(QString(RecordingTexts::truncatedHelp).toHtmlEscaped());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Hidden until setRecording finds a truncated recording, so a row without values shows no
    // chip.
    hide();
}

void TruncatedChip::setRecording(const Recording& recording) {
    // A recording that carries no truncated flag counts as complete.
    setVisible(recording.truncated.value_or(false));
}

QSize TruncatedChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The text's width rounded up plus 6 px at each end: 40.2 becomes 41, then 53.
    return {int(std::ceil(metrics.horizontalAdvance(RecordingTexts::truncatedText))) + 12, 16};
}

void TruncatedChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.setPen(QPen(toQColor(Theme::border), 1));
    painter.drawPath(capsule);
    painter.setPen(toQColor(Theme::text));
    painter.setFont(font());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, RecordingTexts::truncatedText);
}

// MARK: standalone row

RecordingRow::RecordingRow(Actions actions, QWidget* parent)
    : RowPanel(6, parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    title_ = new PlainLine(12, QFont::DemiBold, Theme::text, false, this);
    subtitle_ = new PlainLine(9, QFont::Medium, Theme::textFaint, true, this);
    words->addWidget(title_);
    words->addWidget(subtitle_);
    // The words stretch, so the chip and the button keep their own widths at the end of the row.
    row->addLayout(words, 1);
    row->addSpacing(4);
    chip_ = new TruncatedChip(this);
    row->addWidget(chip_);
    play_ = new RowButton({}, this);
    row->addWidget(play_);
    connectClick(play_, actions_.onPlay);
    // Starts in the idle look, so the row is drawable before the first setValues.
    setPanelLook(RecordingLooks::recordingRow(false));
    play_->setLook(RecordingLooks::clipPlay(false));
}

bool RecordingRow::setValues(const Recording& recording, bool isPlaying) {
    // Comparing first lets an owner push the whole list at every change while only rows that
    // differ are laid out and painted again.
    if (recording_ == recording && isPlaying_ == isPlaying) {
        return false;
    }
    recording_ = recording;
    isPlaying_ = isPlaying;
    title_->setText(qText(RecordingTexts::title(recording)));
    subtitle_->setText(qText(RecordingTexts::subtitle(recording, TextLocale::user())));
    chip_->setRecording(recording);
    play_->setLook(RecordingLooks::clipPlay(isPlaying));
    setPanelLook(RecordingLooks::recordingRow(isPlaying));
    return true;
}

QMenu* RecordingRow::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    // Both words run the same callback, as the play button does; the owner decides from its own
    // state whether that starts or stops.
    addMenuAction(menu, isPlaying_ ? "Stop" : "Play", actions_.onPlay);
    addMenuAction(menu, RecordingTexts::revealClip, actions_.onShow);
    menu->addSeparator();
    addMenuAction(menu, "Delete", actions_.onDelete);
    return menu;
}

void RecordingRow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is built anew at each request, so its first entry matches the playing state of that
    // moment.
    runMenu(makeMenu(this), event);
}

// MARK: clip of a session

SessionClipRow::SessionClipRow(Actions actions, QWidget* parent)
    : RowPanel(5, parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(8);
    label_ = new PlainLine(11, QFont::Medium, Theme::text, false, this);
    row->addWidget(label_, 1);
    row->addSpacing(4);
    chip_ = new TruncatedChip(this);
    row->addWidget(chip_);
    meta_ = new PlainLine(9, QFont::Medium, Theme::textFaint, true, this);
    row->addWidget(meta_);
    take_ = new RowButton({.padding = 7, .height = 18, .pixelSize = 8}, this);
    // Stays hidden until setValues says the clip can be activated.
    take_->hide();
    row->addWidget(take_);
    connectClick(take_, actions_.onActivate);
}

bool SessionClipRow::setValues(const Recording& recording, bool isActive, bool canActivate) {
    // The three inputs are kept as one tuple, so a single comparison covers all that the row
    // draws.
    auto values = std::tuple(recording, isActive, canActivate);
    if (values_ == values) {
        return false;
    }
    values_ = std::move(values);
    label_->setText(qText(recording.displayLabel));
    chip_->setRecording(recording);
    meta_->setText(qText(RecordingTexts::metaText(recording)));
    take_->setLook(RecordingLooks::take(isActive));
    // Visibility follows canActivate and the look follows isActive; the two are independent here,
    // and the group links them by passing both from its playing state.
    take_->setVisible(canActivate);
    setPanelLook(RecordingLooks::sessionClip(isActive));
    return true;
}

QMenu* SessionClipRow::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    addMenuAction(menu, RecordingTexts::revealClip, actions_.onShow);
    menu->addSeparator();
    addMenuAction(menu, "Delete", actions_.onDelete);
    return menu;
}

void SessionClipRow::contextMenuEvent(QContextMenuEvent* event) {
    runMenu(makeMenu(this), event);
}

// MARK: session group

SessionGroupView::SessionGroupView(Actions actions, QWidget* parent)
    : RowPanel(8, parent), actions_(std::move(actions)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView("rectangle.stack.fill", 13, Theme::brandBlue, this));
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    header_ = new PlainLine(8, QFont::Black, Theme::brandBlue, false, this);
    label_ = new PlainLine(11, QFont::DemiBold, Theme::text, false, this);
    words->addWidget(header_);
    words->addWidget(label_);
    header->addLayout(words, 1);
    play_ = new RowButton({}, this);
    header->addWidget(play_);
    delete_ = new RowButton({.square = 24}, this);
    // This look does not depend on the values, so it is set once, unlike the play button's.
    delete_->setLook(RecordingLooks::sessionDelete());
    header->addWidget(delete_);
    stack->addLayout(header);
    clips_ = new QWidget(this);
    auto* list = new QVBoxLayout(clips_);
    // The left margin of 4 sets the clips in a little under the header.
    list->setContentsMargins(4, 0, 0, 0);
    list->setSpacing(3);
    stack->addWidget(clips_);
    connectClick(play_, actions_.onPlay);
    connectClick(delete_, actions_.onDeleteSession);
}

bool SessionGroupView::setValues(const RecordingSessionGroup& group, bool isPlaying,
                                 const std::optional<UUID>& activeClipID) {
    auto values = std::tuple(group, isPlaying, activeClipID);
    if (values_ == values) {
        return false;
    }
    // Stored before the rows are touched, because the rows' callbacks look their recording up in
    // values_.
    values_ = std::move(values);
    header_->setText(qText(RecordingTexts::sessionHeader(group.recordings.size())));
    label_->setText(qText(group.label));
    play_->setLook(RecordingLooks::sessionPlay(isPlaying));
    setPanelLook(RecordingLooks::sessionGroup(isPlaying));
    // One row per clip, in the group's order; each redraws only when its own values change.
    auto* list = static_cast<QVBoxLayout*>(clips_->layout());
    // Rows are matched by position, not by recording: going from three clips to two deletes the
    // last row, and the first two are given the new values below, whichever clip was removed.
    while (rows_.size() > group.recordings.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (rows_.size() < group.recordings.size()) {
        const std::size_t index = rows_.size();
        // Looks the recording up at the moment of a click. A row outlives the values it was made
        // with, so a captured recording could be one the row no longer shows. An index past the
        // current list gives null.
        auto clip = [this, index]() -> const Recording* {
            if (!values_ || index >= std::get<0>(*values_).recordings.size()) {
                return nullptr;
            }
            return &std::get<0>(*values_).recordings[index];
        };
        // Adapts a callback that takes a recording to the plain one a clip row calls; nothing
        // happens when the lookup gives null or the action is empty.
        auto forward = [clip](const std::function<void(const Recording&)>& action) {
            return [clip, action] {
                if (const Recording* recording = clip(); recording && action) {
                    action(*recording);
                }
            };
        };
        auto* row = new SessionClipRow(
            {forward(actions_.onActivate), forward(actions_.onShow), forward(actions_.onDelete)},
            clips_);
        list->addWidget(row);
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& recording = group.recordings[i];
        // No clip is active while the group is idle, even if activeClipID still names one, and an
        // empty ID matches none. With clips A and B, B active and the group playing, A gets
        // (false, true) and B (true, true); once it stops, both get (false, false) and their take
        // buttons hide.
        rows_[i]->setValues(recording, isPlaying && activeClipID == recording.id, isPlaying);
    }
    return true;
}

QMenu* SessionGroupView::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    addMenuAction(menu, "Delete Session", actions_.onDeleteSession);
    return menu;
}

void SessionGroupView::contextMenuEvent(QContextMenuEvent* event) {
    // A clip row's own menu comes first; this one answers the header and the margins.
    runMenu(makeMenu(this), event);
}

}  // namespace lumetra
