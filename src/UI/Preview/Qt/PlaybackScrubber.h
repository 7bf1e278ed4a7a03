#pragma once

#include "UI/Kit/CoalescedRefresh.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QSlider;

namespace lumetra {

class PreviewCapsule;
class PreviewPlayback;

// The transport of a clip or session played as a camera: pause and resume, the elapsed time,
// a position slider, the total time and the name of what plays. A drag sends one seek, on
// release, never into the last 0.2 s; a keyboard step seeks at once; Space pauses and
// resumes while the scrubber has the focus. Main thread.
class PlaybackScrubber final : public QWidget {
    Q_OBJECT
public:
    PlaybackScrubber(PreviewPlayback& playback, MainQueue& queue,
                     std::vector<ObservableObject*> observed, QWidget* parent = nullptr);
    ~PlaybackScrubber() override;

    void refresh();
    std::optional<double> dragFraction() const { return dragFraction_; }
    bool isEditing() const { return isEditing_; }
    QSlider& slider() const { return *slider_; }
    QString elapsedText() const;
    QString totalText() const;
    PreviewCapsule& toggleButton() const { return *toggle_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int steps = 1000;

    PreviewPlayback& playback_;
    std::optional<double> dragFraction_;
    bool isEditing_ = false;
    bool updating_ = false;
    double duration_ = 0;
    PreviewCapsule* toggle_;
    QLabel* elapsed_;
    QSlider* slider_;
    QLabel* total_;
    QLabel* label_;
    std::unique_ptr<CoalescedRefresh> refresh_;

    void togglePause();
    void valueWritten(int value);
    void editingChanged(bool editing);
};

}  // namespace lumetra
