/*
 * Keeps one chip widget per recording in a row that scrolls sideways, and drives the chips from
 * two timers. setRecordings matches the number of chips to the list, then tick writes the texts by
 * position, so chips_[i] shows recordings_[i]. The one-second timer runs tick again for the
 * elapsed times. The faster pulse timer, started on show and cancelled on hide, only asks for
 * repaints; each paint then fetches the dot's opacity from the strip, so all dots pulse in step.
 */
#include "UI/Recordings/Qt/ActiveRecordingsStrip.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/RecordingLooks.h"
#include "UI/Recordings/RecordingTexts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

#include <cmath>

namespace lumetra {

namespace {

constexpr int chipHeight = 25;
constexpr int chipPadding = 8;
constexpr int chipSpacing = 6;
constexpr int dotSide = 6;

}  // namespace

// One recording in progress: dot, kind, label and elapsed time on a faint danger capsule.
struct ActiveRecordingsStrip::Chip final : QWidget {
    // The faces are fixed here because sizeHint measures with the same fonts paintEvent draws
    // with; if the two differed, the text would no longer fit the chip.
    Chip(const ActiveRecordingsStrip& strip, QWidget* parent) : QWidget(parent), strip(strip) {
        words = font();
        words.setPixelSize(9);
        words.setWeight(QFont::Black);
        kindFace = words;
        kindFace.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
        clock = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        clock.setPixelSize(9);
        clock.setWeight(QFont::Black);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setTexts(QString newKind, QString newLabel, QString newElapsed) {
        // The elapsed time counts by its length alone: its face has a fixed width, so a changed
        // digit needs a repaint only, while growing from four to five characters needs a new
        // layout.
        const bool resized =
            newKind != kind || newLabel != label || newElapsed.size() != elapsed.size();
        kind = std::move(newKind);
        label = std::move(newLabel);
        elapsed = std::move(newElapsed);
        if (resized) {
            updateGeometry();
        }
        update();
    }

    QSize sizeHint() const override {
        // Adds up the run that paintEvent walks. A kind 40 wide, a label of 50 and a clock of 30
        // give 6 + 6 + 40 + 6 + 50 + 6 + 30 = 144, and 160 with the padding; an empty label drops
        // its gap too, leaving 104.
        double width = dotSide + chipSpacing + QFontMetricsF(kindFace).horizontalAdvance(kind);
        if (!label.isEmpty()) {
            width += chipSpacing + QFontMetricsF(words).horizontalAdvance(label);
        }
        width += chipSpacing + QFontMetricsF(clock).horizontalAdvance(elapsed);
        return {int(std::ceil(width)) + 2 * chipPadding, chipHeight};
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the 1 px border centred on the path covers whole pixels
        // and is not cut at the widget's edge.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        painter.fillPath(capsule, toQColor(RecordingLooks::faded(Theme::danger, 0.13f)));
        painter.setPen(QPen(toQColor(RecordingLooks::faded(Theme::danger, 0.42f)), 1));
        painter.drawPath(capsule);

        double x = chipPadding;
        const double middle = height() / 2.0;
        painter.setPen(Qt::NoPen);
        // Read at paint time, which is why a bare update() is enough to advance the pulse.
        painter.setBrush(toQColor(RecordingLooks::faded(Theme::danger, float(strip.dotOpacity()))));
        painter.drawEllipse(QRectF(x, middle - dotSide / 2.0, dotSide, dotSide));
        x += dotSide + chipSpacing;
        auto text = [&](const QFont& face, const Color& colour, const QString& shown) {
            const double width = QFontMetricsF(face).horizontalAdvance(shown);
            painter.setFont(face);
            painter.setPen(toQColor(colour));
            // The box is a pixel wider than the text, but x moves on by the measured width alone,
            // as sizeHint counts it.
            painter.drawText(QRectF(x, 0, width + 1, height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            x += width + chipSpacing;
        };
        text(kindFace, Theme::text, kind);
        if (!label.isEmpty()) {
            text(words, Theme::text, label);
        }
        text(clock, Theme::danger, elapsed);
    }

    const ActiveRecordingsStrip& strip;
    QFont words;
    QFont kindFace;
    QFont clock;
    QString kind;
    QString label;
    QString elapsed;
};

ActiveRecordingsStrip::ActiveRecordingsStrip(MainQueue& queue, WallClock now,
                                             std::function<bool()> reduceMotion, QWidget* parent)
    : QWidget(parent),
      now_(now ? std::move(now) : systemWallClock()),
      reduceMotion_(std::move(reduceMotion)),
      queue_(queue) {
    shownAt_ = now_();
    row_ = new QWidget;
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(chipSpacing);
    rowLayout_->addStretch(1);
    scroll_ = new EdgeFadeScrollView(12, row_, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chipHeight);
    timer_ = queue.scheduleRepeating(1, [this] { tick(); });
}

ActiveRecordingsStrip::~ActiveRecordingsStrip() {
    // Both callbacks capture this, so neither may fire once the strip is gone.
    timer_.cancel();
    pulseTimer_.cancel();
}

void ActiveRecordingsStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pulse starts from its beginning at each show.
    shownAt_ = now_();
    // A second show event must not replace a running timer. An empty reduceMotion counts as motion
    // allowed.
    if (!pulseTimer_.isActive() && !(reduceMotion_ && reduceMotion_())) {
        pulseTimer_ = queue_.scheduleRepeating(1.0 / 30, [this] {
            for (Chip* chip : chips_) {
                chip->update();
            }
        });
    }
}

void ActiveRecordingsStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pulseTimer_.cancel();
}

void ActiveRecordingsStrip::setRecordings(const std::vector<ActiveRecordingStatus>& recordings) {
    if (recordings == recordings_) {
        return;
    }
    recordings_ = recordings;
    // Chips are reused by position, so only the surplus at the end goes; deleting a widget also
    // takes it out of its layout and parent.
    while (chips_.size() > recordings_.size()) {
        delete chips_.back();
        chips_.pop_back();
    }
    while (chips_.size() < recordings_.size()) {
        auto* chip = new Chip(*this, row_);
        // The index equals the chips already there, which puts the new one after them and before
        // the constructor's stretch, so the stretch stays last and keeps the chips packed
        // together.
        rowLayout_->insertWidget(int(chips_.size()), chip);
        chips_.push_back(chip);
    }
    // Fills new and reused chips at once instead of leaving them stale for up to a second.
    tick();
}

void ActiveRecordingsStrip::tick() {
    // One reading for all chips, so their times agree within a refresh.
    const auto now = now_();
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const auto& status = recordings_[i];
        chips_[i]->setTexts(
            QString::fromStdString(RecordingTexts::chipKind(status.target)),
            QString::fromStdString(RecordingTexts::chipLabel(status.target, status.displayLabel)),
            QString::fromStdString(RecordingTexts::elapsedText(status.startedAt, now)));
    }
    row_->adjustSize();
}

double ActiveRecordingsStrip::dotOpacity() const {
    const double elapsed = std::chrono::duration<double>(now_() - shownAt_).count();
    return RecordingTexts::dotOpacity(elapsed, reduceMotion_ && reduceMotion_());
}

std::vector<std::array<QString, 3>> ActiveRecordingsStrip::chipTexts() const {
    std::vector<std::array<QString, 3>> texts;
    for (const Chip* chip : chips_) {
        texts.push_back({chip->kind, chip->label, chip->elapsed});
    }
    return texts;
}

}  // namespace lumetra
