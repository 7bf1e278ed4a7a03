/*
 * Shows and steers a playback through a row of widgets. State flows in through refresh(), which
 * reads position, duration, pause state and label from playback_. Input flows out through the
 * slider's signals, the toggle button and Space. Two flags keep the directions apart: updating_
 * marks a slider value written by refresh(), and isEditing_ marks a drag by the user. During a
 * drag the position is held in dragFraction_, and the release turns it into a single seek.
 */
#include "UI/Preview/Qt/PlaybackScrubber.h"

#include "Recording/PreviewPlayback.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/PlaybackScrubberModel.h"
#include "UI/Preview/Qt/PreviewCapsule.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace lumetra {

namespace {

// A fixed-pitch font keeps the digits equally wide, so a running time does not shift the row while
// its character count stays the same.
QLabel* timeLabel(const QString& accessibleName, Color color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(accessibleName);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
    return label;
}

// The icon shows what a click will do, not the current state: a paused playback shows the play
// symbol.
PreviewCapsule::Look toggleLook(bool paused) {
    PreviewCapsule::Look look;
    look.icon = paused ? "play.fill" : "pause.fill";
    look.iconSide = 12;
    look.paddingX = 6;
    look.paddingY = 6;
    look.content = Theme::text;
    return look;
}

}  // namespace

PlaybackScrubber::PlaybackScrubber(PreviewPlayback& playback, MainQueue& queue,
                                   std::vector<ObservableObject*> observed, QWidget* parent)
    : QWidget(parent), playback_(playback) {
    setObjectName("preview.scrubber");
    ProbeAnchor::mark(this, "preview.scrubber");
    setAccessibleName("Playback position bar");
    // Takes the focus without drawing a focus frame, so Space reaches it.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    toggle_ = new PreviewCapsule(
        {}, toggleLook(false), [this] { togglePause(); }, this);
    ProbeAnchor::mark(toggle_, "preview.scrubber.toggle");
    elapsed_ = timeLabel("Elapsed", Theme::text, this);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The slider counts whole steps from 0 to 1000, so step 250 stands for the fraction 0.25.
    slider_->setRange(0, steps);
    slider_->setAccessibleName("Playback position");
    ProbeAnchor::mark(slider_, "preview.scrubber.slider");
    QPalette palette = slider_->palette();
    palette.setColor(QPalette::Highlight, toQColor(Theme::accent));
    slider_->setPalette(palette);
    total_ = timeLabel("Total", Theme::textDim, this);
    label_ = timeLabel({}, Theme::textDim, this);
    // The same 160 px is the limit at which refresh() elides the label.
    label_->setMaximumWidth(160);
    // Its ideal width when there is room; it gives up room first.
    label_->setMinimumWidth(1);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(toggle_);
    row->addWidget(elapsed_);
    row->addWidget(slider_, 1);
    row->addWidget(total_);
    row->addWidget(label_);
    // A press is reported before the drag's value changes, so valueWritten() already finds
    // isEditing_ set and holds back the seek.
    connect(slider_, &QSlider::sliderPressed, this, [this] { editingChanged(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { editingChanged(false); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { valueWritten(value); });
    refresh_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { refresh(); });
    refresh();
}

PlaybackScrubber::~PlaybackScrubber() = default;

QString PlaybackScrubber::elapsedText() const {
    return elapsed_->text();
}
QString PlaybackScrubber::totalText() const {
    return total_->text();
}

void PlaybackScrubber::refresh() {
    // A drag position is passed along, so the times can follow the handle before any seek is made.
    const auto values =
        PlaybackScrubberModel::values(playback_.position(), playback_.duration(), dragFraction_);
    duration_ = values.duration;
    const bool paused = playback_.isPaused();
    toggle_->setLook(toggleLook(paused));
    toggle_->setAccessibleName(paused ? "Play" : "Pause");
    toggle_->setToolTip(paused ? "Resume playback" : "Pause playback");
    const QString elapsed = QString::fromStdString(PlaybackScrubberModel::timeText(values.shown));
    const QString total = QString::fromStdString(PlaybackScrubberModel::timeText(values.duration));
    elapsed_->setText(elapsed);
    total_->setText(total);
    slider_->setAccessibleDescription(elapsed + " of " + total);
    // Without a known duration there is nothing to seek in, so the slider is disabled.
    slider_->setEnabled(values.duration > 0);
    // During a drag the handle belongs to the user, and writing the playback position would pull
    // it away.
    if (!isEditing_) {
        // setValue() emits valueChanged at once. Without the flag valueWritten() would take the
        // refresh for a keyboard step and seek. A fraction of 0.3337 lands on step 334.
        updating_ = true;
        slider_->setValue(static_cast<int>(std::lround(values.fraction * steps)));
        updating_ = false;
    }
    const std::string label = playback_.label();
    label_->setVisible(!label.empty());
    label_->setText(
        label_->fontMetrics().elidedText(QString::fromStdString(label), Qt::ElideRight, 160));
}

void PlaybackScrubber::togglePause() {
    if (playback_.isPaused()) {
        playback_.resume();
    } else {
        playback_.pause();
    }
    // Scheduled rather than run at once, so it can merge with a refresh the playback's own change
    // sets off.
    refresh_->schedule();
}

// Sorts a new value by its source: refresh() itself is ignored, a drag is remembered, and anything
// else, such as an arrow key, seeks at once. Step 250 becomes 0.25 of duration_, as last read by
// refresh().
void PlaybackScrubber::valueWritten(int value) {
    if (updating_) {
        return;
    }
    const double x = static_cast<double>(value) / steps;
    if (isEditing_) {
        // Nothing goes to the store during a drag.
        dragFraction_ = x;
        // Updates the time texts for the drag. It does not write the slider, as isEditing_ is set.
        refresh();
        return;
    }
    playback_.seek(PlaybackScrubberModel::seekTarget(x, duration_));
    refresh_->schedule();
}

void PlaybackScrubber::editingChanged(bool editing) {
    isEditing_ = editing;
    // A press released without a move leaves dragFraction_ empty and seeks nowhere.
    if (!editing && dragFraction_) {
        playback_.seek(PlaybackScrubberModel::seekTarget(*dragFraction_, duration_));
        // Cleared after the seek has used it and before refresh(), which then shows the playback's
        // position again and may move the handle, since isEditing_ is already false.
        dragFraction_.reset();
        refresh();
    }
}

void PlaybackScrubber::keyPressEvent(QKeyEvent* event) {
    // Space with a modifier goes to the base class like other keys, so shortcuts built on it are
    // not swallowed here.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        togglePause();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Paints just the capsule behind the row; the child widgets draw themselves on top.
void PlaybackScrubber::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CapsuleButton::paintCapsule(painter, QRectF(rect()), PreviewChipLooks::material,
                                Theme::borderStrong);
}

}  // namespace lumetra
