/*
 * Paints the live recording capsule and keeps a REC FAILED child capsule at its right edge.
 * refresh() reads the source, has the model build the texts of each layout and measures them; size
 * hints, placement and painting then work from those stored values, so they agree until the next
 * refresh. Showing the widget starts the timer that calls refresh(), and hiding it cancels that
 * timer. pieces() feeds both the measuring and the drawing, so an element added there needs a
 * matching case in draw().
 */
#include "UI/Preview/Qt/RecordingStatusChip.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/Qt/PreviewCapsule.h"

#include <QPainter>

#include <cmath>

namespace lumetra {

namespace {

constexpr int spacing = 7;
constexpr int paddingX = 12;
constexpr int paddingY = 7;
constexpr int iconSide = 11;
// Counts only while both chips are there; with one of them alone the size hints leave it out.
constexpr int gapToFailure = 8;
// A longer path is measured as this wide, and draw() then cuts its middle out.
constexpr int maxPathWidth = 340;
// The ultra-thin material: a dark veil over the picture.
constexpr Color material{0, 0, 0, 0.45f};

Color withAlpha(Color color, float alpha) {
    color.alpha = alpha;
    return color;
}

// Measuring and drawing both have to take their font from here, or the widths would no longer fit
// the texts.
QFont chipFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(9);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// The pieces of one layout with their widths, left to right.
struct Piece {
    // dimText and path are drawn alike; they are told apart because a path's width is capped when
    // the piece is built.
    enum class Kind { icon, text, dimText, path, badge, lowDisk, lowDiskIcon } kind;
    QString text;
    int width = 0;
};

std::vector<Piece> pieces(const RecordingStatusChipModel::LiveLayout& layout, const QFont& base) {
    const QFontMetricsF text(chipFont(base));
    const QFontMetricsF badge(badgeFont(base));
    // Rounded up, because draw() elides text to this width: an advance of 41.2 becomes 42, while
    // 41 would cost the text some letters.
    const auto textWidth = [&](const QString& s) {
        return static_cast<int>(std::ceil(text.horizontalAdvance(s)));
    };
    // The 12 extra pixels leave 6 on either side, as draw() centres the text in the badge.
    const auto badgeWidth = [&](const QString& s) {
        return static_cast<int>(std::ceil(badge.horizontalAdvance(s))) + 12;
    };
    std::vector<Piece> list{{Piece::Kind::icon, {}, iconSide}};
    const QString elapsed = QString::fromStdString(layout.elapsed);
    list.push_back({Piece::Kind::text, elapsed, textWidth(elapsed)});
    if (layout.size) {
        const QString size = QString::fromStdString(*layout.size);
        list.push_back({Piece::Kind::dimText, size, textWidth(size)});
    }
    if (layout.path) {
        const QString path = QString::fromStdString(*layout.path);
        list.push_back({Piece::Kind::path, path, std::min(textWidth(path), maxPathWidth)});
    }
    if (layout.badge) {
        const QString value = QString::fromStdString(*layout.badge);
        list.push_back({Piece::Kind::badge, value, badgeWidth(value)});
    }
    using Low = RecordingStatusChipModel::LowDiskSign;
    if (layout.lowDisk == Low::badge) {
        list.push_back({Piece::Kind::lowDisk, "LOW DISK", badgeWidth("LOW DISK")});
    } else if (layout.lowDisk == Low::icon) {
        // The 10 matches the 10 by 10 square draw() gives this icon; the two have to change
        // together.
        list.push_back({Piece::Kind::lowDiskIcon, {}, 10});
    }
    return list;
}

// The list must hold at least one piece, which pieces() ensures by starting with the icon. Icon
// and a 30 wide elapsed time give 24 + 11 + 30 + 7 = 72: two paddings, two pieces and one gap.
int piecesWidth(const std::vector<Piece>& list) {
    int width = 2 * paddingX;
    for (const auto& piece : list) {
        width += piece.width;
    }
    return width + spacing * static_cast<int>(list.size() - 1);
}

// Richest first, because shownVariant() and widthFitting() take the first that fits. The order
// must also match the enum's values: refresh() stores widths by position in this array, while
// liveWidth() reads them by enum value.
constexpr std::array variants{RecordingStatusChipModel::LiveVariant::full,
                              RecordingStatusChipModel::LiveVariant::compact,
                              RecordingStatusChipModel::LiveVariant::minimal};

}  // namespace

// Each callback locks the store just for its own call, so the chip doesn't keep it alive. Once the
// store is gone the readings come back empty and dismissing does nothing. home stays empty here,
// and paths are shown whole until the caller sets it.
RecordingStatusChip::Source RecordingStatusChip::Source::over(
    const std::shared_ptr<RecordingStore>& store) {
    const std::weak_ptr<RecordingStore> weak = store;
    Source source;
    source.statuses = [weak] {
        auto strong = weak.lock();
        return strong ? strong->activeRecordingLiveStatuses() : std::vector<Model::Status>{};
    };
    source.failures = [weak] {
        auto strong = weak.lock();
        return strong ? strong->recordingFailures() : std::map<RecordingTarget, std::string>{};
    };
    source.lowDiskWarning = [weak] {
        auto strong = weak.lock();
        return strong ? strong->lowDiskWarning() : std::nullopt;
    };
    source.dismissFailures = [weak] {
        if (auto strong = weak.lock()) {
            strong->setRecordingFailures({});
        }
    };
    source.now = [] { return std::chrono::system_clock::now(); };
    return source;
}

RecordingStatusChip::RecordingStatusChip(Source source, MainQueue& queue, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), queue_(queue) {
    PreviewCapsule::Look look;
    look.fontPixels = 11;
    look.letterSpacing = 0.8;
    look.fill = withAlpha(Theme::danger, 0.85f);
    look.content = Color{1, 1, 1, 1};
    look.icon = "record.circle";
    look.iconSide = 11;
    look.iconGap = 7;
    // The refresh after dismissing reads the failures back at once, so the capsule need not wait
    // for the next tick to disappear.
    failure_ = new PreviewCapsule("REC FAILED", look, [this] {
        if (source_.dismissFailures) {
            source_.dismissFailures();
        }
        refresh();
    }, this);
    ProbeAnchor::mark(failure_, "preview.recFailed");
    duration_ = new QWidget(this);
    // This child lies over the painted time, so it lets the mouse through to the chip beneath.
    duration_->setAttribute(Qt::WA_TransparentForMouseEvents);
    duration_->hide();
    ProbeAnchor::mark(duration_, "preview.recDuration");
    setAttribute(Qt::WA_TranslucentBackground);
    // Gives the size hints real widths before the first show. It has to come after both children
    // are made, since refresh() uses them without a check.
    refresh();
}

// The repeating callback holds a bare this, so it must not outlive the chip.
RecordingStatusChip::~RecordingStatusChip() { timer_.cancel(); }

// A callback that isn't set counts as nothing to report, so a source may be filled in part. The
// order matters: the widths need the new statuses, and the placement needs the new widths.
void RecordingStatusChip::refresh() {
    statuses_ = source_.statuses ? source_.statuses() : std::vector<Model::Status>{};
    failures_ = source_.failures ? source_.failures() : std::map<RecordingTarget, std::string>{};
    lowDisk_ = source_.lowDiskWarning ? source_.lowDiskWarning() : std::nullopt;
    failure_->setVisible(!failures_.empty());
    failure_->setToolTip(QString::fromStdString(Model::failureHelp(failures_)));
    const WallClockTime now = source_.now ? source_.now() : WallClockTime{};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // Width 0 makes the size hints drop the live chip and its gap, and the empty layout makes
        // placeDuration() hide its child.
        if (statuses_.empty()) {
            liveWidths_[i] = 0;
            measured_[i].reset();
            continue;
        }
        // Measured again only when the texts changed.
        auto layout = Model::layout(variants[i], statuses_, lowDisk_.has_value(), now, source_.home);
        if (layout != measured_[i]) {
            liveWidths_[i] = piecesWidth(pieces(layout, font()));
            measured_[i] = std::move(layout);
        }
    }
    setToolTip(statuses_.empty() ? QString()
                                 : QString::fromStdString(Model::liveHelp(statuses_, lowDisk_, now)));
    // New widths change the size hints, so the parent layout has to hear of it. The children are
    // placed here as well, because a resize event comes only when the size really changes.
    updateGeometry();
    placeFailure();
    placeDuration();
    update();
}

// Minimal is returned even when it is wider than the room; paintEvent() then narrows the capsule
// to what there is.
std::optional<RecordingStatusChip::Model::LiveVariant> RecordingStatusChip::shownVariant() const {
    if (statuses_.empty()) {
        return std::nullopt;
    }
    const int room = liveAreaWidth();
    for (auto variant : variants) {
        if (liveWidth(variant) <= room) {
            return variant;
        }
    }
    return Model::LiveVariant::minimal;
}

int RecordingStatusChip::liveWidth(Model::LiveVariant variant) const {
    return liveWidths_[static_cast<std::size_t>(variant)];
}

int RecordingStatusChip::failureWidth() const {
    return failures_.empty() ? 0 : failure_->sizeHint().width();
}

// With live widths 420, 230 and 90 and a failure chip of 100, an offer of 350 refuses full (420 +
// 8 + 100 = 528) and takes compact, giving 338. An offer of 150 fits none, so the result is 198,
// more than was offered. Without recordings the live widths and the gap are 0 and the failure
// width alone remains.
int RecordingStatusChip::widthFitting(double offer) const {
    const int failure = failureWidth();
    const int gap = failure > 0 && !statuses_.empty() ? gapToFailure : 0;
    int live = liveWidth(Model::LiveVariant::minimal);
    for (auto variant : variants) {
        if (liveWidth(variant) + gap + failure <= offer) {
            live = liveWidth(variant);
            break;
        }
    }
    return live + gap + failure;
}

// Negative when the widget is narrower than the failure chip and its gap. shownVariant() then
// falls back to minimal, and paintEvent() raises the value to 0.
int RecordingStatusChip::liveAreaWidth() const {
    const int failure = failures_.empty() ? 0 : failureWidth() + gapToFailure;
    return width() - failure;
}

// The failure capsule's height counts even while nothing has failed, so the chip's height doesn't
// depend on whether that capsule is shown.
QSize RecordingStatusChip::sizeHint() const {
    const int failure = failureWidth();
    const int live = liveWidth(Model::LiveVariant::full);
    const int gap = failure > 0 && live > 0 ? gapToFailure : 0;
    const int height = std::max(failure_->sizeHint().height(),
                                QFontMetrics(chipFont(font())).height() + 2 * paddingY);
    return {live + gap + failure, height};
}

// Only the width gives way, from the full layout to the minimal one; the height is the one
// sizeHint() asks for.
QSize RecordingStatusChip::minimumSizeHint() const {
    const int failure = failureWidth();
    const int live = liveWidth(Model::LiveVariant::minimal);
    const int gap = failure > 0 && live > 0 ? gapToFailure : 0;
    return {live + gap + failure, sizeHint().height()};
}

// Runs for a hidden capsule too, so it already stands in its place when a failure makes it
// visible.
void RecordingStatusChip::placeFailure() {
    const QSize hint = failure_->sizeHint();
    failure_->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(),
                          hint.height());
}

// The elapsed time follows the icon in every layout.
void RecordingStatusChip::placeDuration() {
    const auto variant = shownVariant();
    // The conditional makes a temporary optional, which this reference keeps alive to the end of
    // the function.
    const auto& layout = variant ? measured_[static_cast<std::size_t>(*variant)] : std::nullopt;
    if (!layout) {
        duration_->hide();
        return;
    }
    // Same font and rounding as in pieces(), so the child is as wide as the elapsed piece that is
    // drawn.
    const QFontMetricsF metrics(chipFont(font()));
    const int width = static_cast<int>(
        std::ceil(metrics.horizontalAdvance(QString::fromStdString(layout->elapsed))));
    // The second piece starts at 12 + 11 + 7 = 30 pixels. This repeats the walk in draw() by hand,
    // so it must follow any change to the order or size of the first pieces.
    duration_->setGeometry(paddingX + iconSide + spacing, 0, width, height());
    duration_->show();
}

// A new width can change the layout that fits as well as the right edge, but not the texts, so the
// source isn't read again.
void RecordingStatusChip::resizeEvent(QResizeEvent*) {
    placeFailure();
    placeDuration();
}

void RecordingStatusChip::showEvent(QShowEvent*) {
    timer_ = queue_.scheduleRepeating(1, [this] { refresh(); });
}

// After this the statuses and widths keep their last values until refresh() is called or the chip
// is shown and ticks again.
void RecordingStatusChip::hideEvent(QHideEvent*) { timer_.cancel(); }

void RecordingStatusChip::paintEvent(QPaintEvent*) {
    const auto variant = shownVariant();
    if (!variant) {
        return;
    }
    // The layout measured at the last refresh, so the text drawn is the one its width fits.
    const auto& layout = measured_[static_cast<std::size_t>(*variant)];
    if (!layout) {
        return;
    }
    // Cut to the room left of the failure chip, which matters when even the minimal layout is too
    // wide.
    const int live = std::min(liveWidth(*variant), std::max(liveAreaWidth(), 0));
    // Compared before the members are overwritten, or no change would ever be seen. drawnLive_
    // starts at -1, a width the clamp above can't yield, so the first paint counts as stale. The
    // callback draws from the members, so they have to be stored before paint() is called.
    const bool stale = layout != drawnLayout_ || live != drawnLive_;
    drawnLive_ = live;
    drawnLayout_ = layout;
    drawn_.paint(*this, stale, [this](QPainter& painter) { draw(painter, *drawnLayout_, drawnLive_); });
}

// Walks the pieces with the same padding and spacing that piecesWidth() adds up, so at full width
// the last piece ends paddingX before the capsule's edge.
void RecordingStatusChip::draw(QPainter& painter, const Model::LiveLayout& layout,
                               int live) const {
    const auto list = pieces(layout, font());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, live, height());
    CapsuleButton::paintCapsule(painter, bounds, material, withAlpha(Theme::danger, 0.55f));
    double x = paddingX;
    const double centre = bounds.center().y();
    const QFont text = chipFont(font());
    const QFont badge = badgeFont(font());
    for (const auto& piece : list) {
        switch (piece.kind) {
        case Piece::Kind::icon:
            ShowIcons::draw(painter, "record.circle.fill",
                            QRectF(x, centre - iconSide / 2.0, iconSide, iconSide),
                            toQColor(Theme::danger));
            break;
        case Piece::Kind::lowDiskIcon:
            ShowIcons::draw(painter, "exclamationmark.triangle.fill",
                            QRectF(x, centre - 5, 10, 10), toQColor(Theme::warn));
            break;
        case Piece::Kind::text:
        case Piece::Kind::dimText:
        case Piece::Kind::path: {
            painter.setFont(text);
            painter.setPen(toQColor(piece.kind == Piece::Kind::text ? Theme::text : Theme::textDim));
            // Text measured at its full width comes back whole; a path capped at 340 loses its
            // middle and keeps its beginning and the end of its file name.
            const QString shown =
                QFontMetricsF(text).elidedText(piece.text, Qt::ElideMiddle, piece.width);
            // The extra pixel falls into the spacing of 7, so it can't reach the next piece.
            painter.drawText(QRectF(x, 0, piece.width + 1, height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            break;
        }
        case Piece::Kind::badge:
        case Piece::Kind::lowDisk: {
            const Color tone = piece.kind == Piece::Kind::badge ? Theme::danger : Theme::warn;
            // Leaves 2 pixels above and below the text line.
            const double badgeHeight = QFontMetricsF(badge).height() + 4;
            const QRectF area(x, centre - badgeHeight / 2, piece.width, badgeHeight);
            CapsuleButton::paintCapsule(painter, area, withAlpha(tone, 0.16f), std::nullopt);
            painter.setFont(badge);
            painter.setPen(toQColor(tone));
            painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, piece.text);
            break;
        }
        }
        x += piece.width + spacing;
    }
}

}  // namespace lumetra
