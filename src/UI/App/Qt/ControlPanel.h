#pragma once

#include <QWidget>

#include <array>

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

    static constexpr int cardSpacing = 18;

private:
    ControlPanelLayout* layout_;
    QVBoxLayout* column_;
    std::array<QWidget*, 3> cards_{};
};

}  // namespace lumetra
