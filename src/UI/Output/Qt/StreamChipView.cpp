/*
 * Draws the stream chip and pins it to the top right corner of the preview. Changes of the stream
 * output arrive through CoalescedRefresh; refresh() then has the chip take a new model and place()
 * fits the strip to the chip's size. An event filter on the preview catches its resizes, which
 * need only place(). Without a stream output nothing is observed and the chip keeps a default
 * model.
 */
#include "UI/Output/Qt/StreamChipView.h"

#include "Output/Stream/StreamOutput.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

namespace {

constexpr int horizontalMargin = 12;
constexpr int verticalMargin = 7;
constexpr int stripInset = 8;

// Scales the colour's own alpha and does not replace it: a colour at 0.5 with a factor of 0.6 ends
// at 0.3.
QColor withAlpha(const Color& color, double alpha) {
    QColor c = toQColor(color);
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

}  // namespace

StreamChipView::StreamChipView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName("Stream");
    ProbeAnchor::mark(this, StreamChipModel::probeAnchor);
}

// Shared by sizeHint() and paintEvent(): measuring with one font and drawing with another would
// leave the label too wide or too narrow for its capsule.
QFont StreamChipView::labelFont() const {
    QFont font = this->font();
    font.setPointSizeF(12);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

void StreamChipView::setModel(const StreamChipModel& model) {
    // Stream changes that leave the chip's model as it was cost no layout or repaint.
    if (model == model_) {
        return;
    }
    model_ = model;
    // The host the operator typed is shown as text, never as markup.
    setToolTip(model_.tooltip.empty()
                   ? QString()
                   : "<p style='white-space:pre'>" +
                         QString::fromStdString(model_.tooltip).toHtmlEscaped() + "</p>");
    setAccessibleDescription(QString::fromStdString(model_.tooltip));
    // The ideal size depends on the text, so a layout holding the chip has to ask for it again.
    updateGeometry();
    update();
}

QSize StreamChipView::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    const QString text = QString::fromStdString(model_.text);
    // A label 50 wide and 15 high gives a chip of 74 by 29.
    return {metrics.horizontalAdvance(text) + 2 * horizontalMargin,
            metrics.height() + 2 * verticalMargin};
}

void StreamChipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height turns the ends into half circles: a 29 high chip has bounds of 28 and a
    // radius of 14.
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    // The grey tint shows this fill alone; red and amber paint over it.
    painter.fillPath(capsule, withAlpha(Theme::bg, 0.6));
    QColor outline = toQColor(Theme::borderStrong);
    QColor label = toQColor(Theme::text);
    switch (model_.tint) {
        case StreamChipModel::Tint::red:
            painter.fillPath(capsule, toQColor(Theme::danger));
            outline = toQColor(Theme::danger);
            label = toQColor(Theme::onLive);
            break;
        case StreamChipModel::Tint::amber:
            painter.fillPath(capsule, toQColor(Theme::warn));
            outline = toQColor(Theme::warn);
            label = toQColor(Theme::onLive);
            break;
        case StreamChipModel::Tint::grey:
            break;
    }
    painter.setPen(QPen(outline, 1));
    painter.drawPath(capsule);
    painter.setPen(label);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(model_.text));
}

StreamChipStrip::StreamChipStrip(std::shared_ptr<StreamOutput> stream, QWidget* preview,
                                 MainQueue* queue)
    : QWidget(preview), stream_(std::move(stream)), chip_(new StreamChipView(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    preview->installEventFilter(this);
    // The stream may be null; there is then nothing to observe, and refresh() still runs once to
    // set the chip up.
    if (stream_) {
        changes_ = std::make_unique<CoalescedRefresh>(
            queue != nullptr ? *queue : MainQueue::shared(),
            std::vector<ObservableObject*>{stream_.get()}, [this] { refresh(); });
    }
    refresh();
}

bool StreamChipView::follow(const StreamOutput* stream) {
    StreamChipModel model;
    if (stream != nullptr) {
        model = StreamChipModel(stream->state(), stream->stats(), stream->diagnostics().host);
    }
    setModel(model);
    // The visibility is returned and not applied, which leaves showing or hiding to the caller.
    return !model.isHidden;
}

void StreamChipStrip::refresh() {
    // The chip's own visibility has to be set before place(), which derives the strip's from it.
    chip_->setVisible(chip_->follow(stream_.get()));
    place();
}

void StreamChipStrip::place() {
    QWidget* preview = parentWidget();
    if (preview == nullptr) {
        return;
    }
    const QSize size = chip_->sizeHint();
    // In a preview 640 wide, a chip 74 wide starts at 640 - 74 - 8 = 558.
    setGeometry(preview->width() - size.width() - stripInset, stripInset, size.width(),
                size.height());
    chip_->setGeometry(0, 0, size.width(), size.height());
    // isVisible() would not do here: it is false for a child of a hidden parent, so a strip once
    // hidden would never show again. isVisibleTo() tells whether the chip would show if the strip
    // did.
    setVisible(chip_->isVisibleTo(this));
    raise();
}

bool StreamChipStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the preview still handles it itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumetra
