#include "UI/App/Qt/ControlPanelLayout.h"

#include "UI/Kit/Qt/DarkAppearance.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace lumetra {

ControlPanelLayout::ControlPanelLayout(QWidget* header, QWidget* content, QWidget* parent)
    : QWidget(parent),
      headerFrame_(new QWidget(this)),
      header_(header),
      scrollArea_(new QScrollArea(this)) {
    headerFrame_->setObjectName("controlPanelHeader");
    headerFrame_->setAutoFillBackground(true);
    QPalette palette = headerFrame_->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    headerFrame_->setPalette(palette);
    auto* headerLayout = new QVBoxLayout(headerFrame_);
    headerLayout->setContentsMargins(20, 20, 20, 12);
    headerLayout->addWidget(header_);

    scrollArea_->setObjectName("controlPanelScroll");
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cards take the column's width, whatever they would ask for: they wrap or shorten
    // their rows to fit, and the column never scrolls sideways (not even to a focused control).
    content->setSizePolicy(QSizePolicy::Ignored, content->sizePolicy().verticalPolicy());
    scrollArea_->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerFrame_);
    layout->addWidget(scrollArea_, 1);
}

void ControlPanelLayout::setHeader(QWidget* header) {
    auto* layout = static_cast<QVBoxLayout*>(headerFrame_->layout());
    delete layout->replaceWidget(header_, header);
    delete header_;
    header_ = header;
}

}  // namespace lumetra
