#include "UI/App/Qt/ControlPanel.h"

#include "UI/App/Qt/ControlPanelLayout.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QDialog>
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

void ControlPanel::setPairingSheetFactory(PairingSheetFactory factory) {
    pairingSheetFactory_ = std::move(factory);
}

void ControlPanel::setPairingOpen(bool open) {
    if (open == isPairingOpen()) {
        return;
    }
    if (!open) {
        pairingSheet_->reject();
        return;
    }
    if (!pairingSheetFactory_) {
        return;
    }
    // A new sheet each time, so that it opens in its first mode again.
    QDialog* sheet = pairingSheetFactory_(window());
    if (sheet == nullptr) {
        return;
    }
    pairingSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (pairingSheet_ == sheet) {
            pairingSheet_ = nullptr;
        }
        sheet->deleteLater();
    });
    sheet->open();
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
