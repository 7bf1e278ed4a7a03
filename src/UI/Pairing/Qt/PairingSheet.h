#pragma once

#include "UI/Pairing/PairingQRCardModel.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace lumetra {

class CoalescedRefresh;
class MainQueue;
class PairingQRCard;
class PairingSource;

// The operator's dialog for adding a camera: the QR card beside what a phone needs in the
// chosen mode. Opens in web mode; Escape and the close button close it. Main thread.
class PairingSheet final : public QDialog {
    Q_OBJECT
public:
    using Mode = PairingQRCardModel::Mode;

    PairingSheet(std::shared_ptr<PairingSource> source, MainQueue& queue,
                 QWidget* parent = nullptr);
    ~PairingSheet() override;

    Mode displayMode() const { return displayMode_; }
    PairingQRCard& card() const { return *card_; }

private:
    void refresh();

    std::shared_ptr<PairingSource> source_;
    Mode displayMode_ = Mode::web;
    PairingQRCard* card_ = nullptr;
    QWidget* web_ = nullptr;
    QWidget* native_ = nullptr;
    QLabel* webHeading_[3] = {};
    QLabel* nativeHeading_[3] = {};
    QTextEdit* address_ = nullptr;
    QLabel* ip_ = nullptr;
    QLabel* room_ = nullptr;
    QLabel* webJoinsAs_ = nullptr;
    QLabel* nativeJoinsAs_ = nullptr;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
