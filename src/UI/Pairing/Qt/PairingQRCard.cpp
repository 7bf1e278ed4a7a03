/*
 * Draws the pairing code with its mode chips, status dot, reachability chip and caption, and keeps
 * them in step with a PairingSource. The constructor builds the widgets once; after that refresh()
 * reads the facts afresh and pushes them into the widgets. Source changes, mode switches, showing
 * the card and a finished web image all lead to refresh(). The browser code is made here in a
 * queued task and kept with its address, while the native code is taken from the source at each
 * refresh. Visibility goes to the source only when it changes.
 */
#include "UI/Pairing/Qt/PairingQRCard.h"

#include "Pairing/QRGenerator.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/StatusDot.h"
#include "UI/Pairing/PairingSource.h"
#include "UI/Preview/Qt/OperatorStatusChipView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumetra {

namespace {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The QImage constructor only wraps the bitmap's memory; copy() gives the result pixels of its
// own, so it may outlive the bitmap. Rows must be packed without padding: a bitmap 300 wide is
// read as 1200 bytes a row.
QImage toQImage(const Bitmap& bitmap) {
    return QImage(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

// The size is applied in pixels. Plain text keeps an address or a fingerprint from being read as
// markup.
QLabel* captionLabel(int points, bool monospaced, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setPixelSize(points);
    if (!monospaced) {
        font.setWeight(QFont::Medium);
    }
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(Theme::textFaint));
    label->setPalette(palette);
    return label;
}

// One line, cut in the middle to the width.
void setElided(QLabel* label, const std::string& text, int width) {
    label->setText(label->fontMetrics().elidedText(q(text), Qt::ElideMiddle, width));
    label->setFixedWidth(width);
}

}  // namespace

// The code's square: a message, a progress spinner or the code's image with crisp modules.
class PairingQRCard::Tile final : public QWidget {
public:
    explicit Tile(int side, QWidget* parent) : QWidget(parent) {
        setFixedSize(side, side);
        spin_.setInterval(80);
        connect(&spin_, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make one turn, so at 80 ms a step a turn takes 960 ms.
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

    void show(const PairingQRCardModel::Tile& tile, const QImage* image) {
        kind_ = tile.kind;
        text_ = q(tile.text);
        // Any kind but image drops the previous picture, so an old code does not linger behind a
        // message or a spinner. The assignment keeps its own QImage, so the caller's pointer is
        // needed only during this call.
        image_ = image != nullptr && tile.kind == PairingQRCardModel::Tile::Kind::image ? *image
                                                                                        : QImage();
        setToolTip(q(tile.help));
        setAccessibleName(text_);
        const bool spinning = kind_ == PairingQRCardModel::Tile::Kind::progress;
        // The timer is touched only when its state has to change: start() on a running timer
        // begins its interval again, and frequent refreshes would hold back the next step.
        if (spinning != spin_.isActive()) {
            spinning ? spin_.start() : spin_.stop();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // An image tile without an image passes both this branch and the message branch and ends
        // as the spinner.
        if (kind_ == PairingQRCardModel::Tile::Kind::image && !image_.isNull()) {
            painter.setClipPath(shape);
            // The white ground and the inset of 8 leave the light margin that scanners need around
            // a code. On a tile of 220 the image is drawn 204 wide, unsmoothed so that the module
            // edges stay hard.
            painter.fillRect(rect(), Qt::white);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRectF(rect()).adjusted(8, 8, -8, -8), image_);
            painter.setClipping(false);
            QColor border = toQColor(Theme::accent);
            border.setAlphaF(0.6f);
            painter.setPen(QPen(border, 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1-pixel pen on whole pixels. Clipping is off by now,
            // or the rounded clip would cut into the border.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            return;
        }
        painter.fillPath(shape, toQColor(Theme::surfaceHi));
        if (kind_ == PairingQRCardModel::Tile::Kind::message) {
            QFont font = painter.font();
            font.setPixelSize(11);
            font.setWeight(QFont::Medium);
            painter.setFont(font);
            painter.setPen(toQColor(Theme::danger));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
            return;
        }
        const QRectF arc(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
        painter.setPen(QPen(toQColor(Theme::accent), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // therefore turns the arc clockwise: an angle_ of 90 starts at -1440. The span of 270
        // degrees leaves a quarter open.
        painter.drawArc(arc, -angle_ * 16, 270 * 16);
    }

    // Stops the ticks when the tile leaves the screen; showEvent() starts them again if the tile
    // is still in progress.
    void hideEvent(QHideEvent*) override { spin_.stop(); }
    void showEvent(QShowEvent*) override {
        if (kind_ == PairingQRCardModel::Tile::Kind::progress) {
            spin_.start();
        }
    }

private:
    PairingQRCardModel::Tile::Kind kind_ = PairingQRCardModel::Tile::Kind::progress;
    QString text_;
    QImage image_;
    QTimer spin_;
    int angle_ = 0;
};

// side_ and mode_ are computed from options_, so options_ must stay declared before them. The
// larger size wins: 220 with a minSize of 260 gives a side of 260.
PairingQRCard::PairingQRCard(std::shared_ptr<PairingSource> source, MainQueue& queue,
                             Options options, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      queue_(queue),
      options_(std::move(options)),
      side_(std::max(options_.size, options_.minSize)),
      mode_(options_.initialMode) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* toggle = new QWidget(this);
    ProbeAnchor::mark(toggle, "pairing.modeToggle");
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignCenter);
    // The click callback copies mode, because it runs long after this constructor's locals are
    // gone.
    const auto modeChip = [&](Mode mode) {
        auto* chip = new ChipButton(
            q(PairingQRCardModel::title(mode)), true, [this, mode] { chooseMode(mode); }, toggle);
        chip->setToolTip(q(PairingQRCardModel::help(mode)));
        ProbeAnchor::mark(chip, "pairing.mode." + q(PairingQRCardModel::rawValue(mode)));
        row->addWidget(chip);
        return chip;
    };
    native_ = modeChip(Mode::native);
    web_ = modeChip(Mode::web);
    rescan_ = new ChipButton(
        "Rescan", true, [this] { source_->acknowledgeNetworkChange(); }, toggle);
    rescan_->setToolTip(q(PairingQRCardModel::rescanHelp));
    ProbeAnchor::mark(rescan_, "pairing.rescan");
    row->addWidget(rescan_);
    dot_ = new StatusDot(Theme::textFaint, toggle);
    ProbeAnchor::mark(dot_, "pairing.status");
    row->addWidget(dot_);
    retry_ = new ChipButton(
        "Retry", true, [this] { source_->retryWebCamera(); }, toggle);
    ProbeAnchor::mark(retry_, "pairing.retry");
    row->addWidget(retry_);
    column->addWidget(toggle, 0, Qt::AlignHCenter);

    tileView_ = new Tile(side_, this);
    ProbeAnchor::mark(tileView_, "pairing.qr");
    column->addWidget(tileView_);

    // Made as the NO PHONE chip, so that its probe name is that chip's from the start.
    PairingFacts unreached;
    unreached.reachability = PairingReachability::noContact({});
    reachability_ = new OperatorStatusChipView(
        PairingQRCardModel::reachabilityChip(unreached).value_or(OperatorStatusChip{}), {}, this);
    reachability_->hide();
    column->addWidget(reachability_, 0, Qt::AlignLeft);

    caption_ = new QWidget(this);
    auto* lines = new QVBoxLayout(caption_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    address_ = captionLabel(9, true, caption_);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProbeAnchor::mark(address_, "pairing.caption.address");
    prompt_ = captionLabel(9, false, caption_);
    prompt_->setText(q(PairingQRCardModel::promptLine));
    ProbeAnchor::mark(prompt_, "pairing.caption.prompt");
    certificate_ = captionLabel(8, true, caption_);
    certificate_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ProbeAnchor::mark(certificate_, "pairing.caption.cert");
    for (QLabel* label : {address_, prompt_, certificate_}) {
        lines->addWidget(label);
    }
    column->addWidget(caption_);

    // This and the first refresh() come last because refresh() uses the widgets built above.
    // refresh_ is also the last member, so it is destroyed first, while source_ and the cached
    // images still exist.
    refresh_ = std::make_unique<CoalescedRefresh>(
        queue_, std::vector<ObservableObject*>{&source_->changes()}, [this] { refresh(); });
    refresh();
}

PairingQRCard::~PairingQRCard() {
    // The card may be destroyed before a queued hide task reports, so the report is made up for
    // here. The task holds its own share of the source and no pointer to the card.
    if (notedVisible_) {
        queue_.post([source = source_] { source->noteQRVisible(false); });
    }
}

// The card is already redrawn in the new mode when the listener is called. Choosing the current
// mode again is not filtered out and tells the listener too.
void PairingQRCard::chooseMode(Mode mode) {
    mode_ = mode;
    refresh();
    if (options_.onModeChange) {
        options_.onModeChange(mode);
    }
}

void PairingQRCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing is reported at once, unlike hiding. The refresh follows, so it also picks up what
    // the report may have changed in the source.
    noteVisible(true);
    refresh();
}

void PairingQRCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // On the next turn: a view rebuilt with a new card shows that one first, so the code's
    // time on screen goes on.
    queue_.post(std::weak_ptr<int>(life_), [this](int&) {
        // Visibility is asked again when the task runs: a card hidden and shown within one turn is
        // visible by now, and no false is sent. The task needs the int behind life_, which ties it
        // to the card's lifetime.
        if (!isVisible()) {
            noteVisible(false);
        }
    });
}

// Lets only changes through, so two show events in a row give one report. The flag is set before
// the call, so a nested call already sees the new state.
void PairingQRCard::noteVisible(bool visible) {
    if (visible != notedVisible_) {
        notedVisible_ = visible;
        source_->noteQRVisible(visible);
    }
}

// The address is remembered before the work is done. That ends the circle in which refresh() calls
// this and the task calls refresh(). It also means that an address whose code could not be made is
// not tried again while it stays the current one.
void PairingQRCard::requestWebQR(const std::string& url) {
    if (url == webQRRequested_) {
        return;
    }
    webQRRequested_ = url;
    queue_.post(std::weak_ptr<int>(life_), [this, url](int&) {
        // A newer address was asked for meanwhile: its own task makes its image.
        if (url != webQRRequested_) {
            return;
        }
        // Image and address change together. If no code can be made, the old pair stays, and
        // refresh() does not show it because its address no longer matches.
        if (auto bitmap = QRGenerator::make(url, PairingQRCardModel::webQRPixels)) {
            webQR_ = toQImage(*bitmap);
            webQRAddress_ = url;
        }
        refresh();
    });
}

void PairingQRCard::refresh() {
    // One reading serves the whole pass, so the tile, the dot and the caption cannot disagree. An
    // image requested here arrives with a later refresh.
    const PairingFacts facts = source_->facts();
    const std::string url = PairingQRCardModel::webCameraURL(facts);
    requestWebQR(url);
    native_->setSelected(mode_ == Mode::native);
    web_->setSelected(mode_ == Mode::web);
    rescan_->setVisible(facts.networkChangedHint);
    retry_->setVisible(PairingQRCardModel::showsRetry(facts));

    const std::string status = PairingQRCardModel::statusLabel(facts);
    switch (PairingQRCardModel::dotTone(facts)) {
        case PairingQRCardModel::DotTone::danger:
            dot_->setColor(Theme::danger);
            break;
        case PairingQRCardModel::DotTone::live:
            dot_->setColor(Theme::live);
            break;
        case PairingQRCardModel::DotTone::faint:
            dot_->setColor(Theme::textFaint);
            break;
    }
    dot_->setAccessibleName(q(status));
    dot_->setToolTip(q(PairingQRCardModel::dotHelp(facts)));

    // Holds the native image for the length of this call. image below may point into it, which is
    // enough because Tile::show() keeps its own QImage.
    std::optional<QImage> native;
    if (const Bitmap* code = source_->pairingQR()) {
        native = toQImage(*code);
    }
    // The web image is the current address's only.
    const bool webCurrent = webQR_.has_value() && webQRAddress_ == url;
    const QImage* image =
        mode_ == Mode::web ? (webCurrent ? &*webQR_ : nullptr) : (native ? &*native : nullptr);
    tile_ = PairingQRCardModel::tile(facts, mode_, image != nullptr);
    tileView_->show(tile_, image);

    if (const auto chip = PairingQRCardModel::reachabilityChip(facts)) {
        reachability_->setChip(*chip, {});
        reachability_->show();
    } else {
        reachability_->hide();
    }

    const bool captioned = mode_ == Mode::web && options_.showsCaption;
    caption_->setVisible(captioned);
    if (captioned) {
        // The caption may be 16 wider than the tile: a side of 220 cuts its lines at 236.
        const int width = side_ + 16;
        const auto caption = PairingQRCardModel::caption(facts);
        setElided(address_, caption.address, width);
        prompt_->setMaximumWidth(width);
        prompt_->setToolTip(q(caption.promptHelp));
        // Without a certificate the line is hidden and keeps its old text unseen.
        certificate_->setVisible(caption.certificate.has_value());
        if (caption.certificate) {
            setElided(certificate_, *caption.certificate, width);
            certificate_->setToolTip(q(caption.certificateHelp));
        }
    }
}

}  // namespace lumetra
