#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace lumetra {

class OutputConfig;
class StylePipeline;
class TestPatternView;

// The stage output window's content: black, the program view in the output's aspect box
// (fit or fill inside it), or the test pattern over the whole window while it is on and
// blackout is off. At least 640 x 360; F11 toggles full screen. Main thread.
class OutputWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 360;

    // program: the window's program view, which the window takes over.
    OutputWindow(std::shared_ptr<OutputConfig> output, std::weak_ptr<StylePipeline> styles,
                 QWidget* program, QWidget* parent = nullptr);
    ~OutputWindow() override;

    QWidget* programView() const { return program_; }
    TestPatternView* testPatternView() const { return testPattern_; }

    // Windowed into full screen, full screen back to windowed.
    void toggleFullscreen();
    // Shows the program or the test pattern and places them; on every change of the settings
    // or the live stack.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<OutputConfig> output_;
    std::weak_ptr<StylePipeline> styles_;
    QWidget* program_;
    TestPatternView* testPattern_;
    Subscription outputObservation_;
    Subscription stylesObservation_;
};

}  // namespace lumetra
