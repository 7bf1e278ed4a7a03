#pragma once

#include "UI/Header/HeaderStats.h"

#include <QFontMetricsF>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace lumetra {

// The header's compact stats line: the connection dot, the frame rate and the CPU load, one
// line never cut, as wide as the widest figures of a show need or wider. The tooltip (the fuller
// telemetry) is built when it is shown, so the frames-received count is current. Main thread.
class HeaderStatsLine final : public QWidget {
    Q_OBJECT
public:
    explicit HeaderStatsLine(std::function<HeaderStats()> readings, QWidget* parent = nullptr);

    // Reads the readings again and redraws.
    void refresh();
    const HeaderStats& stats() const { return stats_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The width a stats text takes in the line's font, from the dot to the end of its ink.
    static double lineWidth(const QFontMetricsF& metrics, std::string_view text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static double textWidth(const QFontMetricsF& metrics, const std::string& text);

    std::function<HeaderStats()> readings_;
    HeaderStats stats_;
};

}  // namespace lumetra
