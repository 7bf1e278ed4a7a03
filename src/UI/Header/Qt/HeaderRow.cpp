/*
 * Lays out the header: the brand mark, the wordmark over the stats line, a stretch, and then the
 * show controls. The brand pieces adapt to the images found, with drawn text in place of a missing
 * wordmark and no mark at all when its images are missing. The stats line pulls its figures
 * through the `readings` function, and the controls grid draws from the model passed in. Both
 * watch the same observed objects, each with a refresher of its own, and refresh() updates both
 * directly.
 */
#include "UI/Header/Qt/HeaderRow.h"

#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/Theme.h"
#include "UI/App/Qt/BrandingImage.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Header/Qt/HeaderStatsLine.h"
#include "UI/Kit/Qt/ProbeAnchor.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace lumetra {

namespace {

// "LUMETRA" in the brand gradient, or the wordmark image, 22 px high.
class Wordmark final : public QWidget {
public:
    // The image, if there is one, is lightened once here and not at each paint. A null image_
    // afterwards means that the text is drawn, and the sizes and paintEvent() go by that.
    explicit Wordmark(QWidget* parent) : QWidget(parent) {
        ProbeAnchor::mark(this, "header.wordmark");
        if (auto image = brandingImage("wordmark"))
            image_ = HeaderRow::lightenedWordmark(*image);
        face_ = font();
        face_.setPixelSize(22);
        face_.setWeight(QFont::Black);
        face_.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        if (image_.isNull()) {
            // Measured with face_, the font paintEvent() draws with; the width is rounded up and
            // gets 2 px more, so the last letter is not cut.
            const QFontMetricsF metrics(face_);
            setFixedSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, 22);
        } else {
            setMinimumWidth(96);
            setMaximumWidth(164);
            setFixedHeight(22);
        }
    }

    // The text form has a fixed size already, so that is its hint; the image form asks for its
    // maximum and may be squeezed down to 96 px.
    QSize sizeHint() const override { return image_.isNull() ? size() : QSize(164, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!image_.isNull()) {
            // Fits the image inside the widget, at the left and centred in height. A 600 × 100
            // image in 164 × 22 becomes 132 × 22; squeezed to 96 px wide it becomes 96 × 16,
            // placed 3 px down.
            const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(QPoint(0, (height() - fitted.height()) / 2), fitted), image_);
            return;
        }
        QLinearGradient gradient(0, 0, width(), 0);
        // Spreads the colours evenly from 0 to 1; three would stand at 0, 0.5 and 1. The division
        // needs at least two colours.
        for (std::size_t i = 0; i < Theme::brandGradient.size(); ++i) {
            gradient.setColorAt(double(i) / double(Theme::brandGradient.size() - 1),
                                toQColor(Theme::brandGradient[i]));
        }
        QPainterPath path;
        const QFontMetricsF metrics(face_);
        // addText takes the baseline, not the top. Adding the capital height and halving centres
        // the capitals: with capitals 16 px high in 22 px the baseline is at 19, leaving 3 px
        // above and below.
        path.addText(0, (height() + metrics.capHeight()) / 2, face_, text());
        painter.fillPath(path, gradient);
    }

private:
    static QString text() { return QStringLiteral("LUMETRA"); }
    QImage image_;
    QFont face_;
};

QLabel* makeMark(QWidget* parent) {
    // Prefers the dark variant and falls back to the plain one; null when neither exists, which
    // the caller has to check.
    auto image = brandingImage("mark-dark");
    if (!image)
        image = brandingImage("mark");
    if (!image)
        return nullptr;
    auto* mark = new QLabel(parent);
    mark->setObjectName("header.mark");
    mark->setFixedSize(42, 42);
    mark->setPixmap(
        QPixmap::fromImage(image->scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    auto* glow = new QGraphicsDropShadowEffect(mark);
    QColor accent = toQColor(Theme::accent);
    accent.setAlphaF(0.2f);
    glow->setColor(accent);
    glow->setBlurRadius(12);
    glow->setOffset(0, 0);
    // The label takes ownership of the effect.
    mark->setGraphicsEffect(glow);
    return mark;
}

}  // namespace

QImage HeaderRow::lightenedWordmark(const QImage& image) {
    // This format has 32 bits per pixel, as the QRgb cast below requires, and colours not
    // multiplied by alpha, so they can be changed while alpha stays as it is.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Black 0 comes to 301 and is clamped to 255, mid grey 128 becomes 173, and white 255 becomes
    // 46 instead of black because of the added 0.18.
    const auto lift = [](int channel) {
        return std::clamp(int(std::lround((1.0 - channel / 255.0 + 0.18) * 255)), 0, 255);
    };
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = row[x];
            row[x] = qRgba(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)), qAlpha(p));
        }
    }
    return out;
}

HeaderRow::HeaderRow(HeaderShowControls& controls, std::function<HeaderStats()> readings,
                     MainQueue& queue, const std::vector<ObservableObject*>& observed,
                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("headerRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* lockup = new QHBoxLayout;
    lockup->setSpacing(12);
    if (QLabel* mark = makeMark(this))
        lockup->addWidget(mark, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(7);
    words->addWidget(new Wordmark(this), 0, Qt::AlignLeft);
    stats_ = new HeaderStatsLine(std::move(readings), this);
    words->addWidget(stats_, 0, Qt::AlignLeft);
    lockup->addLayout(words);
    row->addLayout(lockup);
    // The row's spacing keeps the controls at least 12 px off the lockup; no fixed gap on top
    // of it, so that the mark, the whole stats line and the controls fit the narrowest panel.
    row->addStretch(1);

    grid_ = new HeaderShowControlsGrid(controls, queue, observed, this);
    row->addWidget(grid_, 0, Qt::AlignVCenter);

    // Refreshes the stats line alone, since the grid made above follows the same objects itself.
    // It comes after stats_ is set, because the callback uses that pointer.
    refresher_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { stats_->refresh(); });
}

void HeaderRow::refresh() {
    stats_->refresh();
    grid_->refresh();
}

}  // namespace lumetra
