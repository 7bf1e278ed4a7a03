/*
 * Shows the sound state of the output as a capsule holding a symbol and, in the live form, a level
 * meter and a volume slider. Observed notices and a changed track flag both lead to refresh(),
 * which works out the form again, stores it in form_ and sets up the child widgets from it;
 * paintEvent() and faded() then read form_ for the colours. Slider moves go the other way,
 * straight to the source's setVolume.
 */
#include "UI/Preview/Qt/AudioHUDChip.h"

#include "Audio/ProgramAudioEngine.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Preview/Qt/AudioHUDLevelMeter.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace lumetra {

// The callbacks hold the engine weakly, so a chip never keeps it alive. Once it is gone they
// report not running and a level of 0, and setting the volume does nothing.
AudioHUDChip::Source AudioHUDChip::Source::over(const std::shared_ptr<ProgramAudioEngine>& engine) {
    Source source;
    const std::weak_ptr<ProgramAudioEngine> weak = engine;
    source.isRunning = [weak] {
        const auto audio = weak.lock();
        return audio && audio->isRunning();
    };
    source.level = [weak] {
        const auto audio = weak.lock();
        return audio ? audio->level() : 0.0;
    };
    // Read from the stored preference and not through the engine, so it still answers when the
    // engine is gone.
    source.volume = [] { return ProgramAudioPreference().volume(); };
    source.setVolume = [weak](double volume) {
        if (const auto audio = weak.lock()) {
            audio->setVolume(volume);
        }
    };
    if (engine) {
        source.observed.push_back(engine.get());
    }
    return source;
}

AudioHUDChip::AudioHUDChip(Source source, bool hasAudioTrack, MainQueue& queue, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      hasAudioTrack_(hasAudioTrack),
      icon_(new SymbolView("speaker.slash.fill", 12, Theme::warn, this)),
      meter_(new AudioHUDLevelMeter(Theme::live, this)),
      slider_(new QSlider(Qt::Horizontal, this)) {
    setObjectName("preview.audio");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->addWidget(icon_);
    row->addWidget(meter_);
    row->addWidget(slider_);
    slider_->setObjectName("preview.audio.volume");
    slider_->setAccessibleName("Volume");
    slider_->setRange(0, sliderSteps);
    slider_->setFixedWidth(sliderWidth);
    slider_->setFocusPolicy(Qt::TabFocus);
    QPalette palette = slider_->palette();
    palette.setColor(QPalette::Highlight, toQColor(Theme::accent));
    slider_->setPalette(palette);
    // The slider counts in whole steps, so step 250 of 1000 is sent on as 0.25.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (source_.setVolume) {
            source_.setVolume(double(value) / sliderSteps);
        }
    });
    refresh_ = std::make_unique<CoalescedRefresh>(queue, source_.observed, [this] { refresh(); });
    refresh();
}

AudioHUDChip::~AudioHUDChip() = default;

Color AudioHUDChip::faded(Color color) const {
    // The video-only chip at 75 %: it holds only its symbol and capsule, so their colours carry
    // the opacity (an opacity effect would move the chip in a rendered picture).
    if (form_ == PreviewTopBarItems::AudioForm::videoOnly) {
        color.alpha *= 0.75f;
    }
    return color;
}

// The layout is worked out again only when the flag really changes.
void AudioHUDChip::setHasAudioTrack(bool hasAudioTrack) {
    if (hasAudioTrack != hasAudioTrack_) {
        hasAudioTrack_ = hasAudioTrack;
        refresh();
    }
}

void AudioHUDChip::refresh() {
    using Form = PreviewTopBarItems::AudioForm;
    const bool running = source_.isRunning && source_.isRunning();
    const Form form = PreviewTopBarItems::audioForm(hasAudioTrack_, running);
    const bool live = form == Form::live;
    // Stored before the colours are set, because faded() reads form_; set later, the icon would be
    // tinted for the previous form.
    form_ = form;
    icon_->setSymbol(live ? "speaker.wave.2.fill" : "speaker.slash.fill");
    icon_->setTint(live ? Theme::live : faded(Theme::warn));
    layout()->setSpacing(live ? 8 : 6);
    meter_->setVisible(live);
    slider_->setVisible(live);
    if (live) {
        meter_->setLevel(source_.level ? source_.level() : 0);
        // While the handle is held the stored volume is not written back, as that would pull the
        // handle away from the pointer.
        if (!slider_->isSliderDown()) {
            const double volume = source_.volume ? source_.volume() : 0;
            // Without the blocker, showing a volume would send it back as if the user had chosen
            // it, and rounded: 0.4567 becomes step 457, which would be sent as 0.457.
            const QSignalBlocker quiet(slider_);
            slider_->setValue(int(std::lround(std::clamp(volume, 0.0, 1.0) * sliderSteps)));
        }
    }
    setToolTip(QString::fromUtf8(PreviewTopBarItems::audioHelp(form)));
    adjustSize();
    update();
}

void AudioHUDChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Color border = Theme::borderStrong;
    // Both forms without sound take the warning border at 40 %. For video-only, faded() multiplies
    // again, leaving 0.4 × 0.75 = 0.3 of the colour's own alpha.
    if (form_ != PreviewTopBarItems::AudioForm::live) {
        border = Theme::warn;
        border.alpha *= 0.4f;
    }
    CapsuleButton::paintCapsule(painter, rect(), faded(PreviewChipLooks::material), faded(border));
}

}  // namespace lumetra
