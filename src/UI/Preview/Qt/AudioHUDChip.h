#pragma once

#include "Platform/Image/Color.h"
#include "UI/Preview/PreviewTopBarItems.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QSlider;

namespace lumetra {

class AudioHUDLevelMeter;
class CoalescedRefresh;
class SymbolView;
class MainQueue;
class ObservableObject;
class ProgramAudioEngine;

// Whether the output recording carries sound: video-only, silenced, or live with the level
// meter and a 70 px volume slider. Follows the engine through one coalesced refresh. Main
// thread.
class AudioHUDChip final : public QWidget {
    Q_OBJECT
public:
    // What the chip reads and calls of the program audio engine.
    struct Source {
        std::function<bool()> isRunning;
        std::function<double()> level;
        // The stored volume, 0...1.
        std::function<double()> volume;
        std::function<void(double)> setVolume;
        std::vector<ObservableObject*> observed;

        // Over the engine, held weakly; the volume in the standard defaults.
        static Source over(const std::shared_ptr<ProgramAudioEngine>& engine);
    };

    static constexpr int sliderWidth = 70;
    static constexpr int sliderSteps = 1000;

    AudioHUDChip(Source source, bool hasAudioTrack, MainQueue& queue, QWidget* parent = nullptr);
    ~AudioHUDChip() override;

    void setHasAudioTrack(bool hasAudioTrack);
    void refresh();
    PreviewTopBarItems::AudioForm form() const { return form_; }
    AudioHUDLevelMeter& meter() const { return *meter_; }
    QSlider& volumeSlider() const { return *slider_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Source source_;
    bool hasAudioTrack_;
    PreviewTopBarItems::AudioForm form_ = PreviewTopBarItems::AudioForm::videoOnly;
    SymbolView* icon_;
    AudioHUDLevelMeter* meter_;
    QSlider* slider_;
    std::unique_ptr<CoalescedRefresh> refresh_;

    Color faded(Color color) const;
};

}  // namespace lumetra
