#pragma once

#include "HeaderStats.h"

#include <QWidget>

#include <functional>

namespace lumetra {

// The header's compact stats line: the connection dot, the frame rate and the CPU load, one
// line never cut. The tooltip (the fuller telemetry) is built when it is shown, so the
// frames-received count is current. Main thread.
class HeaderStatsLine final : public QWidget {
    Q_OBJECT
public:
    explicit HeaderStatsLine(std::function<HeaderStats()> readings, QWidget* parent = nullptr);

    // Reads the readings again and redraws.
    void refresh();
    const HeaderStats& stats() const { return stats_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<HeaderStats()> readings_;
    HeaderStats stats_;
};

}  // namespace lumetra
