#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Recording/ActiveRecordingStatus.h"

#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;

namespace lumetra {

class EdgeFadeScrollView;
class MainQueue;
class PlainLine;

// The recordings in progress as chips side by side, scrolling sideways between fading edges:
// a pulsing dot, the kind, the camera's label and the elapsed time, refreshed by a 1 s timer on
// the main queue that lives exactly as long as the strip; the dots are redrawn 30 times a
// second while the strip is shown and motion is not reduced. Main thread.
class ActiveRecordingsStrip final : public QWidget {
    Q_OBJECT
public:
    // reduceMotion is asked at each redraw of a dot.
    ActiveRecordingsStrip(MainQueue& queue, WallClock now, std::function<bool()> reduceMotion,
                          QWidget* parent = nullptr);
    ~ActiveRecordingsStrip() override;

    // In display order; rebuilt only when the list changes.
    void setRecordings(const std::vector<ActiveRecordingStatus>& recordings);
    // The chips' texts as drawn: kind, label and elapsed time.
    std::vector<std::array<QString, 3>> chipTexts() const;
    // The dots' opacity now.
    double dotOpacity() const;
    bool isTicking() const { return timer_.isActive(); }
    // Redraws the elapsed times (the timer's work).
    void tick();
    bool isPulsing() const { return pulseTimer_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Chip;

    WallClock now_;
    std::function<bool()> reduceMotion_;
    WallClockTime shownAt_;
    std::vector<ActiveRecordingStatus> recordings_;
    std::vector<Chip*> chips_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    EdgeFadeScrollView* scroll_;
    MainQueue& queue_;
    TimerHandle timer_;
    // Redraws the dots while shown and motion is allowed.
    TimerHandle pulseTimer_;
};

}  // namespace lumetra
