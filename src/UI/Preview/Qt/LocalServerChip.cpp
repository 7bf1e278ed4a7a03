/*
 * Turns the server process's state into a banner and shows it as a tinted chip with an optional
 * Retry button. LocalServerChip::refresh() reads the state and the clock, has the presenter make
 * the banner and hands it to LocalServerChipContent, which fills in the chip or hides itself. A
 * refresh comes from the constructor, from a queued change notice, and from a one-second timer
 * that runs only while the server is starting.
 */
#include "UI/Preview/Qt/LocalServerChip.h"

#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

namespace {

// The dot and text in a translucent capsule, outlined in the tint at 60 %.
class ServerChipFace final : public QAbstractButton {
public:
    explicit ServerChipFace(QWidget* parent) : QAbstractButton(parent) {
        QFont face = font();
        face.setPixelSize(10);
        face.setBold(true);
        setFont(face);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setTint(QColor tint) {
        tint_ = tint;
        update();
    }
    // paintEvent() uses the same offsets (its text begins at 10 + 6 + 6 = 22), so the two must
    // change together. Text 60 px wide and 14 px high gives 92 × 24.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // 10 px each side, the 6 px dot, 6 px spacing; 5 px above and below.
        return {10 + 6 + 6 + metrics.horizontalAdvance(text()) + 10,
                std::max(metrics.height(), 6) + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the 1 px outline falls on whole pixels and is not cut
        // off at the widget's edge.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = bounds.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 34, 190));
        painter.drawRoundedRect(bounds, radius, radius);
        QColor outline = tint_;
        outline.setAlphaF(0.6f);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds, radius, radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        const double centreY = height() / 2.0;
        painter.drawEllipse(QRectF(10, centreY - 3, 6, 6));
        painter.setPen(tint_);
        painter.drawText(QRect(22, 0, width() - 22 - 10, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QColor tint_;
};

}  // namespace

LocalServerChipContent::LocalServerChipContent(std::function<void()> onRetry,
                                               std::function<void()> onOpenHelp, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* face = new ServerChipFace(this);
    chip_ = face;
    ProbeAnchor::mark(face, "server.chip");
    // Reads banner_ at the moment of the click, so this one connection serves whichever banner is
    // shown then.
    QObject::connect(face, &QAbstractButton::clicked, this, [this, onOpenHelp] {
        if (banner_ && banner_->opensTroubleshooting && onOpenHelp)
            onOpenHelp();
    });
    retry_ = new ChipButton("Retry", /*uppercased=*/true, std::move(onRetry), this);
    ProbeAnchor::mark(retry_, "server.retry");
    row->addWidget(face, 0, Qt::AlignVCenter);
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    // Starts hidden, until a banner is set.
    setBanner(std::nullopt);
}

void LocalServerChipContent::setBanner(const std::optional<LocalServerBanner>& banner) {
    banner_ = banner;
    // The cast holds because chip_ is set only in the constructor, to a ServerChipFace.
    auto* face = static_cast<ServerChipFace*>(chip_);
    // The old text and tint stay on the hidden chip; the next banner overwrites them before it is
    // shown.
    if (!banner_) {
        hide();
        return;
    }
    face->setText(QString::fromStdString(banner_->text));
    face->setToolTip(QString::fromStdString(banner_->help));
    face->setTint(toQColor(banner_->severity == LocalServerBanner::Severity::error ? Theme::danger
                                                                                   : Theme::warn));
    retry_->setVisible(banner_->showsRetry);
    face->updateGeometry();
    adjustSize();
    show();
}

LocalServerChip::LocalServerChip(std::shared_ptr<ServerProcessManager> serverProcess,
                                 std::function<void(const std::string&)> openGuide, Clock now,
                                 QWidget* parent)
    : QWidget(parent), serverProcess_(serverProcess), now_(std::move(now)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Retry holds the manager weakly as well, so the button neither keeps it alive nor does
    // anything once it is gone.
    content_ = new LocalServerChipContent(
        [weak = serverProcess_] {
            if (auto server = weak.lock())
                server->retryAfterFailure();
        },
        [openGuide = std::move(openGuide)] {
            if (openGuide)
                openGuide(std::string(LocalServerBannerPresenter::troubleshootingGuide));
        },
        this);
    row->addWidget(content_, 0, Qt::AlignHCenter | Qt::AlignTop);
    tick_.setInterval(1000);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] { refresh(); });
    if (serverProcess) {
        // Change notices come before the state is read again: refresh on the next turn.
        subscription_ = serverProcess->objectWillChange().connect([this] {
            // The chip is the call's context object, so a refresh still queued when the chip is
            // destroyed is dropped.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
    }
    refresh();
}

void LocalServerChip::refresh() {
    // A manager that is null or already gone reads as idle.
    auto server = serverProcess_.lock();
    const auto state = server ? server->state() : ServerProcessManager::State::idle();
    const bool starting = state.kind == ServerProcessManager::State::Kind::starting;
    const double now = now_();
    // Leaving the starting state forgets when it began, so a later start is timed from its own
    // beginning.
    if (!starting) {
        startingSince_.reset();
        tick_.stop();
    } else {
        // Only the first refresh of a start sets the time. Seen first at 100, a refresh at 111
        // still passes 100 and 111 to the presenter, which makes 11 s of waiting.
        if (!startingSince_)
            startingSince_ = now;
        // Starting a running QTimer restarts its interval, so change notices less than a second
        // apart would keep putting off the tick.
        if (!tick_.isActive())
            tick_.start();
    }
    content_->setBanner(LocalServerBannerPresenter::banner(state, startingSince_, now));
    adjustSize();
}

}  // namespace lumetra
