/*
 * Switches the program view between two arrangements as the store enters and leaves editing. While
 * editing, the editor overlay covers the view and the tray is the bottom bar; otherwise the usual
 * bottom bar returns and a tray lies over the view's lower edge. Store changes are queued to
 * follow(), which acts only when the editing flag flips, and resizes of the view reposition
 * whatever lies on it.
 */
#include "UI/Compositions/Qt/CompositionHosting.h"

#include "Compositions/CompositionStore.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/Compositions/Qt/CompositionTray.h"
#include "UI/Program/Qt/MetalCameraView.h"

#include <QEvent>

namespace lumetra {

CompositionHosting::CompositionHosting(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    auto* view = parts_.programView;
    // The overlay gets a copy of this function, so the view is held weakly and an empty rectangle
    // is returned once it is gone.
    parts_.overlay.pictureRect = [view = QPointer<MetalCameraView>(view)]() -> Rect {
        if (!view) {
            return {};
        }
        const Rect box{0, 0, double(view->width()), double(view->height())};
        std::optional<Size> extent;
        // Without a frame that has pixels the extent stays unset, and the whole view box is used.
        if (const auto& shown = view->shownFrame(); shown && shown->pixels) {
            extent = Size{double(shown->pixels->width()), double(shown->pixels->height())};
        }
        return CompositionEditorGeometry::pictureRect(box, extent, view->coordinator().fitMode());
    };
    view->installEventFilter(this);
    // The store's value is stored after objectWillChange: read it on the next turn.
    subscription_ = parts_.store->objectWillChange().connect([this, guard = QPointer(this)] {
        // The guard is checked when the queued call runs, since this object may be destroyed in
        // between.
        parts_.queue->post([guard] {
            if (guard) {
                guard->follow();
            }
        });
    });
    // Starts as the opposite of the real state, so that the first follow() sees a change and
    // builds the arrangement.
    editing_ = !parts_.store->isEditing();
    follow();
}

CompositionHosting::~CompositionHosting() {
    subscription_.cancel();
}

void CompositionHosting::follow() {
    const bool editing = parts_.store->isEditing();
    // The store announces other changes too; rebuilding on those would throw away an overlay in
    // use.
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    if (editing) {
        delete previewTray_;
        bottomTray_ = new CompositionTray(*parts_.store, *parts_.queue);
        parts_.content->setBottomBar(bottomTray_);
        overlay_ = new CompositionEditorOverlay(*parts_.store, *parts_.queue, parts_.overlay,
                                                parts_.programView);
        // Filling the view exactly makes the view's coordinates, in which pictureRect answers, the
        // overlay's own.
        overlay_->setGeometry(parts_.programView->rect());
        overlay_->show();
        overlay_->raise();
    } else {
        delete overlay_;
        parts_.content->setBottomBar(parts_.makeBottomBar ? parts_.makeBottomBar() : nullptr);
        previewTray_ = new CompositionTray(*parts_.store, *parts_.queue, parts_.programView);
        previewTray_->show();
        placeInPreview();
    }
}

void CompositionHosting::placeInPreview() {
    auto* view = parts_.programView;
    if (previewTray_) {
        const int height = previewTray_->sizeHint().height();
        // Keeps 8 px free at the sides and below: in an 800 × 450 view a tray 60 high goes to (8,
        // 382) and is 784 wide.
        previewTray_->setGeometry(8, view->height() - height - 8, view->width() - 16, height);
        previewTray_->raise();
    }
    if (overlay_) {
        overlay_->setGeometry(view->rect());
    }
}

bool CompositionHosting::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parts_.programView && event->type() == QEvent::Resize) {
        placeInPreview();
    }
    // The event is passed on, so the view still handles its own resize.
    return QObject::eventFilter(watched, event);
}

}  // namespace lumetra
