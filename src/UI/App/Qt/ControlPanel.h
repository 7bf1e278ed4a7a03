#pragma once

#include <QWidget>

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>

class QVBoxLayout;

namespace lumetra {

class ControlPanelLayout;

// The leading pane of the main window: the header over a scrolling column of cards (cameras,
// Auto Smart, the library of looks), each card placed in its slot by the issue that builds it.
class ControlPanel : public QWidget {
    Q_OBJECT
public:
    enum class Card { cameras, autoSmart, library };

    explicit ControlPanel(QWidget* parent = nullptr);

    ControlPanelLayout& layoutView() const { return *layout_; }
    QWidget* header() const;
    // Replaces the header (HeaderRow).
    void setHeader(QWidget* header);
    // Puts the card in its place in the column, replacing an earlier one there.
    void setCard(Card card, QWidget* widget);
    QWidget* card(Card card) const { return cards_[static_cast<std::size_t>(card)]; }

    // The pairing flag: raised, the pairing sheet made by the factory opens over the window;
    // the sheet's closing lowers it. Without a factory the flag stays down.
    using PairingSheetFactory = std::function<QDialog*(QWidget* parent)>;
    void setPairingSheetFactory(PairingSheetFactory factory);
    void setPairingOpen(bool open);
    bool isPairingOpen() const { return pairingSheet_ != nullptr; }
    QDialog* pairingSheet() const { return pairingSheet_; }

    static constexpr int cardSpacing = 18;

private:
    PairingSheetFactory pairingSheetFactory_;
    QPointer<QDialog> pairingSheet_;
    ControlPanelLayout* layout_;
    QVBoxLayout* column_;
    std::array<QWidget*, 3> cards_{};
};

}  // namespace lumetra
