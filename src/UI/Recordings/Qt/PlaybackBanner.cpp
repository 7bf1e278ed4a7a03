/*
 * Builds a panel row of symbol, two text lines and a stop button, with the wording supplied by a
 * Form. The public constructor and SessionPlaybackBanner both delegate to the protected one, which
 * creates the children and wires the button. Titles and labels are set afterwards and can change
 * while the banner lives.
 */
#include "UI/Recordings/Qt/PlaybackBanner.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/RecordingTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

class BannerSymbol final : public QWidget {
public:
    BannerSymbol(const char* name, QWidget* parent) : QWidget(parent), name_(name) {
        setFixedSize(15, 15);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ShowIcons::draw(painter, name_, QRectF(rect()), toQColor(Theme::live));
    }

private:
    // Only the pointer is kept, so the name must outlive the widget; the forms here pass string
    // literals.
    const char* name_;
};

}  // namespace

PlaybackBanner::PlaybackBanner(std::function<void()> onStop, QWidget* parent)
    : PlaybackBanner({"play.circle.fill", "STOP CLIP", "Stop clip playback"}, std::move(onStop),
                     parent) {
    // The title line exists only after the delegated constructor has run, so its text is set here
    // in the body.
    setTitle(RecordingTexts::clipBannerTitle);
}

PlaybackBanner::PlaybackBanner(const Form& form, std::function<void()> onStop, QWidget* parent)
    : RowPanel(7, parent) {
    setPanelLook(
        {RecordingLooks::faded(Theme::live, 0.12f), RecordingLooks::faded(Theme::live, 0.45f)});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 6, 9, 6);
    row->setSpacing(8);
    row->addWidget(new BannerSymbol(form.symbol, this));
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    title_ = new PlainLine(8, QFont::Black, Theme::live, false, this);
    label_ = new PlainLine(12, QFont::Bold, Theme::text, false, this);
    words->addWidget(title_);
    words->addWidget(label_);
    // The words take all spare width, which holds the stop button at the far end.
    row->addLayout(words, 1);
    stop_ = new RowButton({.padding = 10, .height = 24}, this);
    stop_->setLook(
        {{Theme::live, std::nullopt, Theme::onLive}, form.stopText, "stop.fill", form.stopHelp});
    row->addWidget(stop_);
    // The callback moves into the connection, which lasts as long as the button and the banner; an
    // empty one makes the click do nothing.
    connect(stop_, &QAbstractButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop) {
            onStop();
        }
    });
}

void PlaybackBanner::setTitle(const std::string& title) {
    title_->setText(QString::fromStdString(title));
}

void PlaybackBanner::setLabel(const std::string& label) {
    label_->setText(QString::fromStdString(label));
}

SessionPlaybackBanner::SessionPlaybackBanner(std::function<void()> onStop, QWidget* parent)
    : PlaybackBanner({"rectangle.stack.fill", "STOP SESSION", "Stop session playback"},
                     std::move(onStop), parent) {}

void SessionPlaybackBanner::setSession(std::size_t sources, const std::string& label) {
    // The title depends on the number of sources, so it is rewritten together with the label at
    // each call.
    setTitle(RecordingTexts::sessionBannerTitle(sources));
    setLabel(label);
}

}  // namespace lumetra
