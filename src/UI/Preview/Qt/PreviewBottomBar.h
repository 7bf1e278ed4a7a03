#pragma once

#include "UI/Preview/Qt/AudioHUDChip.h"
#include "UI/Preview/Qt/PlaybackScrubber.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace lumetra {

class CoalescedRefresh;
class MainQueue;
class ObservableObject;
class PreviewPlayback;

// The preview's bottom rows: the scrubber while a clip or session plays as a camera, the
// program-audio chip (centred) while the output records, and the composition tray, always.
// Follows the recording store through one coalesced refresh. Main thread.
class PreviewBottomBar final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // None: the scrubber never shows.
        std::unique_ptr<PreviewPlayback> playback;
        std::function<bool()> isRecordingOutput;
        std::function<bool()> outputHasAudioTrack;
        std::optional<AudioHUDChip::Source> audio;
        // The tray, made with the bar as its parent; none for no tray.
        std::function<QWidget*(QWidget* parent)> makeTray;
        // The recording store and the compositions.
        std::vector<ObservableObject*> observed;
    };

    static constexpr int rowSpacing = 8;

    PreviewBottomBar(Inputs inputs, MainQueue& queue, QWidget* parent = nullptr);
    ~PreviewBottomBar() override;

    void refresh();
    PlaybackScrubber* scrubber() const { return scrubber_; }
    AudioHUDChip* audioChip() const { return audio_; }
    QWidget* tray() const { return tray_; }

Q_SIGNALS:
    // Its rows changed: the host places it again.
    void rowsChanged();

private:
    Inputs inputs_;
    MainQueue& queue_;
    QVBoxLayout* column_;
    QPointer<PlaybackScrubber> scrubber_;
    QPointer<AudioHUDChip> audio_;
    QWidget* tray_ = nullptr;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
