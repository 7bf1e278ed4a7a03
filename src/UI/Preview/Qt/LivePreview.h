#pragma once

#include "UI/Preview/Qt/PreviewPlaceholder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace lumetra {

class CoalescedRefresh;
class CompositionStore;
class MainQueue;
class ObservableObject;
class OutputConfig;
class PreviewReceiver;
class StylePipeline;

// The operator's view of the program in the main window: black, the program view at the
// output's aspect (top-aligned, 8 px in), the placeholder while there is no picture, and
// either the composition editor over the whole panel or the top and bottom bars 20 px in from
// the edges. It keeps no state of its own: every redraw decides again from the observed
// objects. Main thread.
class LivePreview final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // The program view, taken as the panel's child.
        QWidget* programView = nullptr;
        // The neutral receiver when none.
        std::shared_ptr<PreviewReceiver> receiver;
        StylePipeline* styles = nullptr;
        OutputConfig* output = nullptr;
        // None: compositions are off and never edited.
        CompositionStore* compositions = nullptr;
        // Each made with the panel as parent, while not editing; none for no bar.
        std::function<QWidget*(QWidget* parent)> makeTopBar;
        std::function<QWidget*(QWidget* parent)> makeBottomBar;
        // The editor over the whole panel while editing.
        std::function<QWidget*(QWidget* parent)> makeEditorOverlay;
        // Editing began or ended: the host moves the tray under the preview and back.
        std::function<void(bool editing)> editingChanged;
        // showsQR, topInset and bottomInset are the panel's.
        PreviewPlaceholder::Inputs placeholder;
        std::vector<ObservableObject*> observed;
    };

    LivePreview(Inputs inputs, MainQueue& queue, QWidget* parent = nullptr);
    ~LivePreview() override;

    void refresh();
    QWidget* programView() const { return inputs_.programView; }
    PreviewPlaceholder* placeholder() const { return placeholder_; }
    QWidget* topBar() const { return topBar_; }
    QWidget* bottomBar() const { return bottomBar_; }
    QWidget* editorOverlay() const { return overlay_; }
    bool shouldShowPlaceholder() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Inputs inputs_;
    std::shared_ptr<PreviewReceiver> receiver_;
    std::optional<bool> editing_;
    QPointer<PreviewPlaceholder> placeholder_;
    QPointer<QWidget> topBar_;
    QPointer<QWidget> bottomBar_;
    QPointer<QWidget> overlay_;
    std::unique_ptr<CoalescedRefresh> refresh_;

    bool isEditing() const;
    void followEditing();
    void place();
};

}  // namespace lumetra
