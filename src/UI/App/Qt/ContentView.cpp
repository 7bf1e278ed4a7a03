#include "UI/App/Qt/ContentView.h"

#include "UI/App/Qt/ControlPanel.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QLinearGradient>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QWidget* makeBlackArea() {
    auto* area = new QWidget;
    area->setObjectName("previewArea");
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::black);
    area->setPalette(palette);
    return area;
}

}  // namespace

ContentView::ContentView(QWidget* parent)
    : QWidget(parent),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      controlPanel_(new ControlPanel),
      preview_(makeBlackArea()) {
    setObjectName("contentView");
    controlPanel_->setMinimumWidth(panelMinimumWidth);
    controlPanel_->setMaximumWidth(panelMaximumWidth);

    auto* previewColumn = new QWidget;
    previewColumn->setObjectName("previewColumn");
    previewColumn->setMinimumWidth(previewMinimumWidth);
    column_ = new QVBoxLayout(previewColumn);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(preview_, 1);
    // The styles bar (StylesBar) comes under the preview, and the composition tray
    // (CompositionTray) in its place while a composition is edited.

    splitter_->addWidget(controlPanel_);
    splitter_->addWidget(previewColumn);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({panelIdealWidth, 10000});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    // The settings sheet (SettingsSheet) opens over this view.
}

void ContentView::setPreview(QWidget* preview) {
    // The layout item that held the old preview is ours to delete.
    delete column_->replaceWidget(preview_, preview);
    delete preview_;
    preview_ = preview;
    column_->setStretchFactor(preview_, 1);
}

void ContentView::setBottomBar(QWidget* bar) {
    if (bottomBar_ != nullptr) {
        column_->removeWidget(bottomBar_);
        delete bottomBar_;
    }
    bottomBar_ = bar;
    if (bar != nullptr) {
        column_->addWidget(bar, 0);
    }
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window brought back by the window system (from minimised) is not a new appearance.
    if (event->spontaneous()) {
        return;
    }
    // The receiver's startServerAndPublishPairing comes here, then the pipeline's
    // updateMediaVisualizers from the media library's items (MediaStore's items).
    Q_EMIT appeared();
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(Theme::bgGradientTop));
    gradient.setColorAt(1, toQColor(Theme::bg));
    painter.fillRect(rect(), gradient);
}

}  // namespace lumetra
