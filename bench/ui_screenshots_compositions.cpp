// The composition tray, the editor overlay and the slot inspector for the screenshot tool.
#include "Compositions/CompositionStore.h"
#include "Media/DemoSource.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/TempDir.h"
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"
#include "UI/Compositions/Qt/CompositionTray.h"
#include "UI/Compositions/Qt/SlotInspector.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <filesystem>

namespace lumetra {

namespace {

// The path is printed whether or not the write succeeds, with a note on failure, and the result
// goes back to the caller to fold into its own.
bool saveShot(const QImage& image, const std::filesystem::path& path) {
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s%s\n", path.c_str(), saved ? "" : " (not written)");
    return saved;
}

// Without DrawWindowBackground, a widget that doesn't fill its own background leaves those pixels
// alone. The fill therefore supplies the colour behind it, and also clears the new image's
// uninitialised memory.
QImage drawnOn(QWidget& widget, const QColor& background) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The demo camera's picture as the receiver draws it, rendered once on the GPU.
class DemoPicture final : public QWidget {
public:
    // Renders once, up front, so that later paints only copy pixels. With no GPU device or a
    // failed render, picture_ stays null, which hasPicture() reports.
    explicit DemoPicture(QSize size) {
        resize(size);
        if (GPUDevice* device = GLRenderContext::device()) {
            ImageRenderer renderer(*device);
            const Rect bounds{0, 0, double(size.width()), double(size.height())};
            // Four bytes per pixel with no padding between rows: 960 x 540 needs 2,073,600 bytes.
            std::vector<std::uint8_t> rows(std::size_t(size.width() * size.height() * 4));
            if (renderer.renderToRGBA8(DemoSource::frame(4.2, bounds.width, bounds.height),
                                       bounds, rows)) {
                // A QImage built on outside memory only borrows it. copy() takes the pixels over
                // before rows is destroyed at the end of this block.
                picture_ = QImage(rows.data(), size.width(), size.height(),
                                  QImage::Format_RGBA8888)
                               .copy();
            }
        }
    }
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

}  // namespace

// One store runs through all the shots, and each block pictures the state the steps before it
// left, so the order matters. The trays live in their own braces and are gone before the store
// changes again.
bool compositionShots(const std::filesystem::path& folder, ManualMainQueue& queue) {
    // Declared before the store so that it is destroyed after it: the store is given this
    // directory's path.
    testing::TempDir data;
    CompositionStore::Configuration configuration;
    configuration.directory = data.path();
    configuration.health = PersistenceHealth::create();
    configuration.writeOnQueue = false;
    CompositionStore store(configuration);
    // Results are folded in with &=, which doesn't short-circuit, so a failed shot doesn't stop
    // the later ones from being taken.
    bool ok = true;
    const QColor background = toQColor(Theme::bg);

    {
        CompositionTray tray(store, queue);
        tray.resize(720, tray.sizeHint().height());
        tray.show();
        ok &= saveShot(drawnOn(tray, background), folder / "compositions-tray-none.png");
    }
    store.addComposition();
    store.renameActiveComposition("Left and right cams");
    store.addSlot();
    // Dereferencing the selection relies on addSlot() having left a slot selected.
    store.updateSlot(*store.selectedSlotID(),
                     [](CompositionSlot& s) { s.mode = CompositionSlotMode::personMask; });
    store.saveEditing();
    store.setEnabled(true);
    {
        CompositionTray tray(store, queue);
        tray.resize(720, tray.sizeHint().height());
        tray.show();
        ok &= saveShot(drawnOn(tray, background), folder / "compositions-tray-active.png");
    }
    for (int i = 0; i < 6; ++i) {
        store.addComposition();
    }
    store.saveEditing();
    {
        CompositionTray tray(store, queue);
        tray.resize(720, tray.sizeHint().height());
        tray.show();
        tray.refresh();
        if (auto* scroll = qobject_cast<QScrollArea*>(tray.scrollView())) {
            // Half of the maximum leaves content out of view on both sides: a range of 400 scrolls
            // to 200. If everything fits, the maximum is 0 and nothing moves.
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum() / 2);
        }
        ok &= saveShot(drawnOn(tray, background), folder / "compositions-tray-faded.png");
    }

    // The editor over the demo picture: Stage Masks with a person-mask slot selected (its
    // camera and step buttons) and a turned slot.
    store.setActive(store.compositions()[0].id);
    // This editing session ends in cancelEditing() below, unlike the earlier ones, which were
    // saved.
    store.beginEditing();
    store.addSlot();
    store.updateSlot(*store.selectedSlotID(), [](CompositionSlot& s) {
        s.name = "Turned";
        s.frame = {0.36, 0.52, 0.22, 0.3};
        s.rotationDegrees = 30;
    });
    // The index is positional and unchecked. It must reach the person-mask slot saved earlier, so
    // a change in how many slots a new composition starts with would move the target.
    store.setSelectedSlotID(store.compositions()[0].slots[2].id);
    {
        DemoPicture picture({960, 540});
        // A missing demo picture fails the run, but the editor is still drawn and saved.
        ok &= picture.hasPicture();
        CompositionEditorOverlay::Inputs inputs;
        // Matches the size given to DemoPicture above; change the two together.
        inputs.pictureRect = [] { return Rect{0, 0, 960, 540}; };
        inputs.candidates = [](const CompositionSlot& slot) {
            return slot.source.kind == CompositionSlotSourceKind::tag
                       ? std::vector<std::string>{"camera-1", "camera-2"}
                       : std::vector<std::string>{};
        };
        // Only camera-1 gets a friendly name; camera-2 is shown by its identity.
        inputs.displayName = [](const std::string& identity) {
            return identity == "camera-1" ? std::string("Stage Left") : identity;
        };
        auto* overlay = new CompositionEditorOverlay(store, queue, inputs, &picture);
        overlay->setGeometry(picture.rect());
        picture.show();
        overlay->refresh();
        // The selected chip scrolls into its strip once laid out.
        QApplication::processEvents();
        ok &= saveShot(drawnOn(picture, Qt::black), folder / "compositions-editor.png");

        SlotInspector& inspector = *overlay->inspector();
        inspector.refresh();
        inspector.adjustSize();
        ok &= saveShot(drawnOn(inspector, Qt::black), folder / "compositions-inspector-tag.png");
        store.setSelectedSlotID(std::nullopt);
        // Refresh comes before adjustSize(), so that the size follows the contents for the new
        // selection and not those of the last shot.
        inspector.refresh();
        inspector.adjustSize();
        ok &= saveShot(drawnOn(inspector, Qt::black), folder / "compositions-inspector-empty.png");
    }
    store.cancelEditing();
    return ok;
}

}  // namespace lumetra
