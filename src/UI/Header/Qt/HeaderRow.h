#pragma once

#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Header/HeaderStats.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace lumetra {

class HeaderShowControls;
class HeaderShowControlsGrid;
class HeaderStatsLine;
class MainQueue;

// The control panel's header: the brand lockup (mark, wordmark, stats line) on the left, the
// show controls on the right. Read-only apart from the controls; a change of an observed object
// posts one refresh to the main queue. Main thread.
class HeaderRow final : public QWidget {
    Q_OBJECT
public:
    HeaderRow(HeaderShowControls& controls, std::function<HeaderStats()> readings, MainQueue& queue,
              const std::vector<ObservableObject*>& observed, QWidget* parent = nullptr);

    HeaderStatsLine& statsLine() const { return *stats_; }
    HeaderShowControlsGrid& showControls() const { return *grid_; }
    // Reads every reading again (the performance monitor's second tick calls it too).
    void refresh();

    // The wordmark image made light for the dark header: colours inverted, then brightened by
    // 0.18; alpha kept.
    static QImage lightenedWordmark(const QImage& image);

private:
    HeaderStatsLine* stats_;
    HeaderShowControlsGrid* grid_;
    std::unique_ptr<CoalescedRefresh> refresher_;
};

}  // namespace lumetra
