#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Output/StreamChipModel.h"

#include <QWidget>

#include <memory>

namespace lumetra {

class MainQueue;
class StreamOutput;

// Draws one stream chip: the label in a capsule tinted by the model, over the background at
// 60 % (Qt has no translucent material), with a 1 px outline inside its edge; the tooltip as
// escaped plain text. Keeps its ideal size. "chip.stream".
class StreamChipView final : public QWidget {
    Q_OBJECT
public:
    explicit StreamChipView(QWidget* parent = nullptr);

    void setModel(const StreamChipModel& model);
    // Takes the model of the stream output's state and counters (the hidden one without an
    // output); whether the chip shows.
    bool follow(const StreamOutput* stream);
    const StreamChipModel& model() const { return model_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    StreamChipModel model_;
};

// A strip along the top edge of the preview that holds the stream chip at its trailing end,
// following the stream output's state and counters; shows nothing while the chip is hidden.
class StreamChipStrip final : public QWidget {
    Q_OBJECT
public:
    // Refreshes on queue (the main queue by default) after the output's changes.
    StreamChipStrip(std::shared_ptr<StreamOutput> stream, QWidget* preview,
                    MainQueue* queue = nullptr);

    StreamChipView* chip() const { return chip_; }
    // Rebuilds the chip from the stream output now.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    std::shared_ptr<StreamOutput> stream_;
    StreamChipView* chip_;
    std::unique_ptr<CoalescedRefresh> changes_;
};

}  // namespace lumetra
