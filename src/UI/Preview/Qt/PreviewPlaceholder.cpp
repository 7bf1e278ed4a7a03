/*
 * Stacks the pieces shown in an empty preview over a dark veil: a pairing card or a brand mark, a
 * wordmark and a hint. Construction, refresh() and a resize all lead to layOut(), which settles
 * everything in one pass. It decides on the card first, because the hint's text depends on it,
 * then measures the hint, because the choice of stack depends on its height, and places the chosen
 * pieces last. A click on the card comes back through the event filter and calls onPair.
 */
#include "UI/Preview/Qt/PreviewPlaceholder.h"

#include "Receiver/PreviewReceiver.h"
#include "UI/App/Qt/BrandingImage.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/PreviewPlaceholderPolicy.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

constexpr int qrSpacing = 14;
constexpr int stackSpacing = 30;
constexpr int qrWordmarkHeight = 28;
constexpr int wordmarkHeight = 40;
constexpr int hintMargin = 40;
// Room around the mark's frame for its glows.
constexpr int glowMargin = 24;

// The colour is a copy, and its own alpha is scaled rather than replaced, so a translucent colour
// stays in proportion.
QColor withAlpha(Color color, double alpha) {
    color.alpha *= float(alpha);
    return toQColor(color);
}

// The brand mark at 72 % with its two soft glows, or the camera-off symbol in the brand
// gradient at 40 % without the artwork.
class BrandMark final : public QWidget {
public:
    BrandMark(std::optional<QImage> image, QWidget* parent)
        : QWidget(parent), image_(std::move(image)) {
        // The widget is 48 px larger than the mark's frame in both directions. layOut() makes up
        // for this when it places the mark.
        setFixedSize(PreviewPlaceholder::brandMarkSide + 2 * glowMargin,
                     PreviewPlaceholder::brandMarkSide + 2 * glowMargin);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool hasArtwork() const { return image_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!image_) {
            paintSymbol(painter);
            return;
        }
        const QSizeF frame(PreviewPlaceholder::brandMarkSide, PreviewPlaceholder::brandMarkSide);
        // The image keeps its proportions inside the square frame: one twice as wide as high fills
        // the width and half the height.
        const QSizeF fitted = QSizeF(image_->size()).scaled(frame, Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                         fitted);
        // The glows come before the image, to lie under it, and before setOpacity(), so that the
        // 0.72 does not weaken them.
        glow(painter, box.translated(-5, 4), Theme::brandBlue, 0.16, 16);
        glow(painter, box.translated(6, -5), Theme::brandMagenta, 0.14, 18);
        painter.setOpacity(0.72);
        painter.drawImage(box, *image_);
    }

private:
    std::optional<QImage> image_;

    static void glow(QPainter& painter, const QRectF& box, const Color& color, double alpha,
                     double radius) {
        QRadialGradient halo(box.center(), box.width() / 2 + radius);
        halo.setColorAt(0, withAlpha(color, alpha));
        // The edge is the same colour at zero alpha, so the halo fades out without shifting
        // towards another hue.
        halo.setColorAt(1, withAlpha(color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(box.adjusted(-radius, -radius, radius, radius));
    }

    void paintSymbol(QPainter& painter) {
        constexpr int side = 64;
        // The symbol is coloured in an image of its own, because SourceIn also changes the pixels
        // around the symbol and would disturb what is already on the widget.
        QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            // This painter's scope ends before the mask is drawn, so the image is no longer being
            // painted on when it is read.
            QPainter symbol(&mask);
            symbol.setRenderHint(QPainter::Antialiasing);
            ShowIcons::draw(symbol, "video.slash", QRectF(0, 0, side, side), Qt::white);
            // SourceIn keeps the gradient only where the white symbol has coverage, including its
            // soft edges.
            symbol.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient gradient(0, 0, side, side);
            for (std::size_t i = 0; i < Theme::brandGradient.size(); ++i) {
                // Spreads the colours evenly from 0 to 1; three would stand at 0, 0.5 and 1. The
                // divisor needs at least two colours.
                gradient.setColorAt(double(i) / (Theme::brandGradient.size() - 1),
                                    toQColor(Theme::brandGradient[i]));
            }
            symbol.fillRect(mask.rect(), gradient);
        }
        painter.setOpacity(0.4);
        painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), mask);
    }
};

// The wordmark as the placeholder draws it: inverted, brightened by 0.12, at 86 %.
QImage wordmarkLook(const QImage& source) {
    // This format is not premultiplied, so colour and alpha can be changed independently, and a
    // scan line can be read as QRgb values.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // 0.12 of 255 is about 31. A black source pixel inverts to 255 and stays there through
            // the clamp; a white one inverts to 0 and rises to 31. Full alpha becomes 219.
            const auto lift = [](int c) { return std::min(255, c + 31); };
            line[x] = qRgba(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)),
                            int(std::lround(qAlpha(p) * 0.86)));
        }
    }
    return image;
}

}  // namespace

const PreviewPlaceholder::Artwork& PreviewPlaceholder::Artwork::shared() {
    // A missing image stays missing for the life of the process.
    static const Artwork artwork = [] {
        Artwork loaded;
        loaded.brandMark = brandingImage("mark-dark");
        // The plain mark stands in when the dark one is missing. With neither, BrandMark paints
        // its symbol.
        if (!loaded.brandMark) {
            loaded.brandMark = brandingImage("mark");
        }
        loaded.wordmark = brandingImage("wordmark");
        return loaded;
    }();
    return artwork;
}

PreviewPlaceholder::PreviewPlaceholder(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      mark_(new BrandMark(inputs_.artwork.brandMark, this)),
      wordmark_(new QLabel(this)),
      hint_(new QLabel(this)) {
    setObjectName("preview.placeholder");
    wordmark_->setObjectName("preview.placeholder.wordmark");
    wordmark_->setAlignment(Qt::AlignCenter);
    // Mark, wordmark and hint let the mouse through, so they do not block clicks meant for what
    // lies under them.
    wordmark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = hint_->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    hint_->setFont(font);
    QPalette palette = hint_->palette();
    palette.setColor(QPalette::WindowText, withAlpha(Theme::text, 0.92));
    hint_->setPalette(palette);
    auto* shadow = new QGraphicsDropShadowEffect(hint_);
    shadow->setColor(QColor(0, 0, 0, 204));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 1);
    // The label takes ownership of the effect.
    hint_->setGraphicsEffect(shadow);
    ProbeAnchor::mark(hint_, "preview.placeholder.text");
    refresh();
}

PreviewPlaceholder::~PreviewPlaceholder() = default;

bool PreviewPlaceholder::showsBrandMark() const {
    // isHidden() tells what layOut() chose, even while the placeholder itself is off screen, where
    // isVisible() would be false.
    return !mark_->isHidden();
}

bool PreviewPlaceholder::showsWordmark() const {
    return !wordmark_->isHidden();
}

void PreviewPlaceholder::refresh() {
    layOut();
}

void PreviewPlaceholder::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void PreviewPlaceholder::setWordmarkHeight(int height) {
    // The height is a divisor below, so an empty image is turned away here.
    if (!inputs_.artwork.wordmark || inputs_.artwork.wordmark->height() <= 0) {
        return;
    }
    const QImage& source = *inputs_.artwork.wordmark;
    // The width follows the source's proportions: 400 by 100 becomes 112 by 28 beside the card and
    // 160 by 40 otherwise.
    const int width = int(std::lround(double(source.width()) * height / source.height()));
    // Scaling and recolouring run only when the height changes, not at each step of a resize. The
    // first call passes, as an unset pixmap has height 0.
    if (wordmark_->pixmap().height() != height) {
        wordmark_->setPixmap(QPixmap::fromImage(wordmarkLook(
            source.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    }
    wordmark_->setFixedSize(width, height);
}

void PreviewPlaceholder::layOut() {
    const double available =
        PreviewPlaceholderPolicy::availableHeight(height(), inputs_.topInset, inputs_.bottomInset);
    // Without a receiver the preview counts as not paused.
    const bool paused = inputs_.receiver && inputs_.receiver->isPaused();
    std::optional<int> side;
    if (inputs_.showsQR && !paused && inputs_.makeQRCard) {
        // The side stays empty when the policy finds no size that fits, and the layout goes on
        // without a card.
        if (const auto fitted = PreviewPlaceholderPolicy::fittedQRSide(width(), available)) {
            side = int(*fitted);
        }
    }
    // A card is made for one side length, so a new side replaces it and a lost side removes it. A
    // resize that yields the same side keeps the existing card.
    if (side != qrSide_ || (side && !qrCard_)) {
        delete qrCard_;
        qrSide_ = side;
        if (side) {
            qrCard_ = inputs_.makeQRCard(*side, this);
            qrCard_->setToolTip(qrHelp);
            qrCard_->setAccessibleName("Pairing code");
            qrCard_->setCursor(Qt::PointingHandCursor);
            // The card's clicks are picked up by eventFilter(), so a new card needs the filter
            // again.
            qrCard_->installEventFilter(this);
            ProbeAnchor::mark(qrCard_, "preview.placeholder.qr");
            qrCard_->show();
        }
    }
    const bool qrVisible = qrSide_.has_value();
    const QString text = QString::fromStdString(
        inputs_.receiver ? inputs_.receiver->previewPlaceholder(qrVisible)
                         : NeutralPreviewReceiver().previewPlaceholder(qrVisible));
    hint_->setText(text);
    // At least 1 px, as a widget narrower than the two 40 px margins would give a negative width;
    // 400 px leaves 320.
    const int hintWidth = std::max(width() - 2 * hintMargin, 1);
    // From the font rather than the label, whose fixed size of the last pass bounds its own
    // answer.
    const int hintHeight =
        QFontMetrics(hint_->font())
            .boundingRect(QRect(0, 0, hintWidth, 100000), Qt::AlignHCenter | Qt::TextWordWrap, text)
            .height();
    hint_->setFixedSize(hintWidth, std::max(hintHeight, 0));

    const bool hasWordmark = inputs_.artwork.wordmark.has_value();
    std::vector<QWidget*> items;
    int spacing = qrSpacing;
    // With the card the mark is left out, and the wordmark is smaller and closer. No stack is
    // chosen here, since the card's side was already fitted to the space.
    if (qrVisible) {
        items.push_back(qrCard_);
        if (hasWordmark) {
            setWordmarkHeight(qrWordmarkHeight);
            items.push_back(wordmark_);
        }
    } else {
        using Stack = PreviewPlaceholderPolicy::Stack;
        spacing = stackSpacing;
        std::vector<std::pair<Stack, double>> candidates;
        // Counts the wordmark together with the gap below it, 40 + 30 = 70 px. With a 20 px hint
        // the wordmark stack then needs 90 px and the hint alone 20.
        const double wordmarkPart = hasWordmark ? wordmarkHeight + stackSpacing : 0;
        candidates.emplace_back(Stack::markWordmarkHint,
                                brandMarkSide + stackSpacing + wordmarkPart + hintHeight);
        if (hasWordmark) {
            // Offered only with a wordmark, as it would otherwise be the same as the hint alone.
            // The candidates run from tallest to shortest.
            candidates.emplace_back(Stack::wordmarkHint, wordmarkPart + hintHeight);
        }
        candidates.emplace_back(Stack::hintOnly, hintHeight);
        const Stack stack = PreviewPlaceholderPolicy::chooseStack(available, candidates);
        if (stack == Stack::markWordmarkHint) {
            items.push_back(mark_);
        }
        if (stack != Stack::hintOnly && hasWordmark) {
            setWordmarkHeight(wordmarkHeight);
            items.push_back(wordmark_);
        }
    }
    items.push_back(hint_);
    // Pieces left out of this pass have to be hidden, since they may still show from the last one.
    // The card needs no such step, as it is deleted when unused.
    mark_->setVisible(std::find(items.begin(), items.end(), mark_) != items.end());
    wordmark_->setVisible(std::find(items.begin(), items.end(), wordmark_) != items.end());

    // The mark stands in the stack by its frame; its glows reach past it.
    const auto extent = [this](QWidget* item) {
        return item == mark_ ? brandMarkSide : item->height();
    };
    // There is one gap fewer than there are pieces.
    int total = spacing * int(items.size() - 1);
    for (QWidget* item : items) {
        total += extent(item);
    }
    // Centred in the area between the insets.
    const double areaTop = inputs_.topInset;
    // With 290 px available below a 50 px inset, a 90 px stack starts at 50 + 100 = 150. A stack
    // taller than the area gives a negative half and overhangs it equally at both ends.
    int y = int(std::lround(areaTop + (available - total) / 2));
    for (QWidget* item : items) {
        // The mark's widget starts one glow margin above its frame, so the frame itself lands on
        // y.
        item->move((width() - item->width()) / 2, item == mark_ ? y - glowMargin : y);
        item->show();
        y += extent(item) + spacing;
    }
}

bool PreviewPlaceholder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qrCard_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The card still receives the release after a drag off it, so the position is checked:
        // letting go outside cancels the click.
        if (mouse->button() == Qt::LeftButton &&
            qrCard_->rect().contains(mouse->position().toPoint()) && inputs_.onPair) {
            inputs_.onPair();
        }
        // Releases of other buttons on the card are consumed too, without calling onPair.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at 140 of 255, about 55 %, so what lies behind still shows through.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
}

}  // namespace lumetra
