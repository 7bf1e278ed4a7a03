#pragma once

#include "UI/Pairing/PairingQRCardModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace lumetra {

class ChipButton;
class CoalescedRefresh;
class MainQueue;
class OperatorStatusChipView;
class PairingSource;
class StatusDot;

// The QR code a phone scans to become a camera, in the companion app's (native) or the
// browser's (web) form, with the web-camera server's state around it. It counts as a visible
// pairing code while it is on screen; leaving the screen is told on the queue's next turn.
// Main thread.
class PairingQRCard final : public QWidget {
    Q_OBJECT
public:
    using Mode = PairingQRCardModel::Mode;
    struct Options {
        int size = 220;
        int minSize = 0;
        bool showsCaption = true;
        Mode initialMode = Mode::web;
        // Told after the operator switched the mode.
        std::function<void(Mode)> onModeChange;
    };

    PairingQRCard(std::shared_ptr<PairingSource> source, MainQueue& queue, Options options,
                  QWidget* parent = nullptr);
    ~PairingQRCard() override;

    Mode mode() const { return mode_; }
    // As the mode chips do: sets the mode, then tells onModeChange.
    void chooseMode(Mode mode);
    int side() const { return side_; }
    const PairingQRCardModel::Tile& shownTile() const { return tile_; }
    // The browser code's image and the address it was made of.
    const std::optional<QImage>& webQR() const { return webQR_; }
    const std::string& webQRAddress() const { return webQRAddress_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Tile;

    void refresh();
    void requestWebQR(const std::string& url);
    void noteVisible(bool visible);

    std::shared_ptr<PairingSource> source_;
    MainQueue& queue_;
    Options options_;
    int side_;
    Mode mode_;
    PairingQRCardModel::Tile tile_;
    std::optional<QImage> webQR_;
    std::string webQRAddress_;
    std::string webQRRequested_;
    bool notedVisible_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    ChipButton* native_ = nullptr;
    ChipButton* web_ = nullptr;
    ChipButton* rescan_ = nullptr;
    ChipButton* retry_ = nullptr;
    StatusDot* dot_ = nullptr;
    Tile* tileView_ = nullptr;
    OperatorStatusChipView* reachability_ = nullptr;
    QWidget* caption_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLabel* certificate_ = nullptr;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
