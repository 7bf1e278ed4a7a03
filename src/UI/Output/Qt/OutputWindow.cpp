#include "UI/Output/Qt/OutputWindow.h"

#include "Platform/Runtime/MainQueue.h"
#include "Styles/StylePipeline.h"
#include "UI/Output/OutputAspectBox.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Program/Qt/TestPatternView.h"

#include <QKeySequence>
#include <QShortcut>

namespace lumetra {

OutputWindow::OutputWindow(std::shared_ptr<OutputConfig> output,
                           std::weak_ptr<StylePipeline> styles, QWidget* program, QWidget* parent)
    : QWidget(parent, Qt::Window),
      output_(std::move(output)),
      styles_(std::move(styles)),
      program_(program),
      testPattern_(new TestPatternView(this)) {
    program_->setParent(this);
    testPattern_->setObjectName("outputTestPattern");
    setMinimumSize(minimumWidth, minimumHeight);
    auto* fullscreen = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(fullscreen, &QShortcut::activated, this, &OutputWindow::toggleFullscreen);
    // Changes are announced before they land: the layout follows on the next turn.
    const auto later = [self = QPointer<OutputWindow>(this)] {
        MainQueue::shared().post([self] {
            if (self) {
                self->relayout();
            }
        });
    };
    outputObservation_ = output_->objectWillChange().connect(later);
    if (auto pipeline = styles_.lock()) {
        stylesObservation_ = pipeline->objectWillChange().connect(later);
    }
    relayout();
}

OutputWindow::~OutputWindow() = default;

void OutputWindow::toggleFullscreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void OutputWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void OutputWindow::relayout() {
    const auto pipeline = styles_.lock();
    const bool blackout = pipeline && pipeline->isBlackout();
    // Blackout wins over the test pattern.
    const bool pattern = output_->testPattern() && !blackout;
    testPattern_->setVisible(pattern);
    program_->setVisible(!pattern);
    testPattern_->setGeometry(rect());
    const Rect box = outputAspectBox({double(width()), double(height())},
                                     OutputConfig::ratio(output_->aspect()));
    program_->setGeometry(
        QRect(qRound(box.x), qRound(box.y), qRound(box.width), qRound(box.height)));
}

}  // namespace lumetra
