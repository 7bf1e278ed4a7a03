#pragma once

#include <QWidget>

class QSplitter;
class QVBoxLayout;

namespace lumetra {

class ControlPanel;

// The main window's content: the control panel beside a column with the live preview and,
// under it, the styles bar (or the composition tray while a composition is edited), on the
// window's background gradient. The divider between the two panes keeps the panel between 420
// and 520 px wide and the preview column at least 500.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelMinimumWidth = 420;
    static constexpr int panelIdealWidth = 460;
    static constexpr int panelMaximumWidth = 520;
    static constexpr int previewMinimumWidth = 500;

    explicit ContentView(QWidget* parent = nullptr);

    ControlPanel& controlPanel() const { return *controlPanel_; }
    QSplitter& splitter() const { return *splitter_; }
    QWidget* preview() const { return preview_; }
    // Puts the live preview in the preview area (the area stays black until then).
    void setPreview(QWidget* preview);
    // Puts a bar under the preview (the styles bar or the composition tray).
    void setBottomBar(QWidget* bar);

Q_SIGNALS:
    // Each time the content appears on screen (once at launch in normal use).
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSplitter* splitter_;
    ControlPanel* controlPanel_;
    QVBoxLayout* column_;
    QWidget* preview_;
    QWidget* bottomBar_ = nullptr;
};

}  // namespace lumetra
