#pragma once

#include "Platform/Runtime/MainQueue.h"
#include "UI/Preview/RecordingStatusChipModel.h"
#include "UI/Preview/Qt/PreviewPaintCache.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace lumetra {

class PreviewCapsule;

// The top bar's recording chip: while anything records, the live chip in the first of its
// full, compact and minimal layouts that fits, redrawn every second while shown; beside it,
// while recordings failed, REC FAILED, whose click dismisses them. Draws nothing with neither.
// Main thread.
class RecordingStatusChip final : public QWidget {
    Q_OBJECT
public:
    using Model = RecordingStatusChipModel;
    struct Source {
        std::function<std::vector<Model::Status>()> statuses;
        std::function<std::map<RecordingTarget, std::string>()> failures;
        std::function<std::optional<std::string>()> lowDiskWarning;
        std::function<void()> dismissFailures;
        std::function<WallClockTime()> now;
        std::string home;

        // Over the store, held weakly.
        static Source over(const std::shared_ptr<RecordingStore>& store);
    };

    RecordingStatusChip(Source source, MainQueue& queue, QWidget* parent = nullptr);
    ~RecordingStatusChip() override;

    // Reads the source again.
    void refresh();
    bool hasContent() const { return !statuses_.empty() || !failures_.empty(); }
    // The layout the live chip shows at its current width; none without a recording.
    std::optional<Model::LiveVariant> shownVariant() const;
    PreviewCapsule& failureChip() const { return *failure_; }
    // The width the chip takes when offered `offer`: the live chip's first layout that fits
    // beside REC FAILED, else its narrowest.
    int widthFitting(double offer) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Source source_;
    MainQueue& queue_;
    TimerHandle timer_;
    std::vector<Model::Status> statuses_;
    std::map<RecordingTarget, std::string> failures_;
    std::optional<std::string> lowDisk_;
    PreviewCapsule* failure_;
    // Where the elapsed time is drawn, for its probe name; draws nothing.
    QWidget* duration_;
    // The live chip's width in each layout, measured at each refresh; 0 without a recording.
    std::array<int, 3> liveWidths_{};
    std::array<std::optional<Model::LiveLayout>, 3> measured_;
    // The live chip's last drawing and what it showed.
    PreviewPaintCache drawn_;
    std::optional<Model::LiveLayout> drawnLayout_;
    int drawnLive_ = -1;

    int liveWidth(Model::LiveVariant variant) const;
    int failureWidth() const;
    void draw(QPainter& painter, const Model::LiveLayout& layout, int live) const;
    int liveAreaWidth() const;
    void placeFailure();
    void placeDuration();
};

}  // namespace lumetra
