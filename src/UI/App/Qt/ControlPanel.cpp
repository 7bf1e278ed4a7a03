#include "UI/App/Qt/ControlPanel.h"

#include "UI/App/Qt/ControlPanelLayout.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// The brand until the header row takes the slot.
QWidget* makeBrandHeader() {
    auto* brand = new QLabel("LUMETRA");
    brand->setObjectName("brand");
    QFont font = brand->font();
    font.setPixelSize(22);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    brand->setFont(font);
    brand->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return brand;
}

}  // namespace

ControlPanel::ControlPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("controlPanel");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Theme::bg));
    setPalette(palette);

    auto* content = new QWidget;
    content->setObjectName("controlPanelCards");
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 2, 20, 20);
    column_->setSpacing(cardSpacing);
    column_->addStretch(1);

    layout_ = new ControlPanelLayout(makeBrandHeader(), content, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(layout_);
    // The cameras card (CamerasCard), the Auto Smart card (AutoSmartModeCard) and the library
    // card (PipelineLibraryCard) come into their slots; the pairing sheet (PairingSheet) opens
    // over the panel.
}

QWidget* ControlPanel::header() const {
    return layout_->header();
}

void ControlPanel::setHeader(QWidget* header) {
    layout_->setHeader(header);
}

void ControlPanel::setCard(Card card, QWidget* widget) {
    auto& slot = cards_[static_cast<std::size_t>(card)];
    if (slot != nullptr) {
        column_->removeWidget(slot);
        delete slot;
    }
    slot = widget;
    // Cards keep their order whatever order they arrive in: count the filled slots before.
    int index = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(card); ++i) {
        index += cards_[i] != nullptr ? 1 : 0;
    }
    column_->insertWidget(index, widget);
}

}  // namespace lumetra
