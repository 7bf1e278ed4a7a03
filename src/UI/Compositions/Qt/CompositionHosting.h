#pragma once

#include "Platform/Runtime/Signal.h"
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Compositions/Qt/CompositionTray.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lumetra {

class CompositionStore;
class ContentView;
class MainQueue;
class MetalCameraView;

// Where the tray and the editor stand until the preview panel hosts them: outside editing the
// tray in a strip along the program view's bottom edge; while editing the tray in the bottom-bar
// slot (the styles bar comes back after) and the overlay over the program view. Main thread.
class CompositionHosting final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        ContentView* content = nullptr;
        MetalCameraView* programView = nullptr;
        CompositionStore* store = nullptr;
        MainQueue* queue = nullptr;
        // The bar that stands under the preview outside editing.
        std::function<QWidget*()> makeBottomBar;
        // pictureRect is filled here from the program view.
        CompositionEditorOverlay::Inputs overlay;
    };

    explicit CompositionHosting(Parts parts, QObject* parent = nullptr);
    ~CompositionHosting() override;

    CompositionTray* previewTray() const { return previewTray_; }
    CompositionTray* bottomTray() const { return bottomTray_; }
    CompositionEditorOverlay* overlay() const { return overlay_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void placeInPreview();

    Parts parts_;
    bool editing_ = false;
    QPointer<CompositionTray> previewTray_;
    QPointer<CompositionTray> bottomTray_;
    QPointer<CompositionEditorOverlay> overlay_;
    Subscription subscription_;
};

}  // namespace lumetra
