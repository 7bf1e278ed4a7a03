#pragma once

#include "Program/ProgramViewCoordinator.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace lumetra {

// The widget that shows the program: it paints the tick's shared CPU frame fitted or filled on
// black. Continuous pacing draws from a timer at the policy's rate (no vertical sync is assumed),
// so the outputs riding on the draw are fed even while the widget is hidden; on-demand pacing
// draws once per request. Needs no OpenGL of its own. Main thread.
class ProgramView : public QWidget, public ProgramViewCoordinator::Host {
    Q_OBJECT
public:
    using Inputs = ProgramViewCoordinator::Inputs;
    using Services = ProgramViewCoordinator::Services;

    explicit ProgramView(Inputs inputs, QWidget* parent = nullptr);
    ProgramView(Inputs inputs, Services services, QWidget* parent = nullptr);
    ~ProgramView() override;

    // New inputs (fit mode, recording, test pattern...), then pacing again.
    void updateInputs(Inputs inputs);

    ProgramViewCoordinator& coordinator() { return *coordinator_; }
    // The frame painted last; none for black.
    const std::optional<ProgramFrame>& shownFrame() const { return shown_; }
    // Milliseconds between draws while pacing continuously; 0 when drawing on demand.
    int drawInterval() const { return drawTimer_.isActive() ? drawTimer_.interval() : 0; }

    // One pass of the per-tick road, then a repaint.
    void drawNow();

    // What the coordinator asks of the view.
    void applyPacing(RenderPacingPolicy::Decision decision) override;
    void setNeedsDisplay() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<ProgramViewCoordinator> coordinator_;
    QTimer drawTimer_;
    bool drawPending_ = false;
    std::optional<ProgramFrame> shown_;
};

}  // namespace lumetra
