#pragma once

#include "UI/Onboarding/OnboardingSteps.h"

#include <QDialog>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace lumetra {

class CoalescedRefresh;
class MainQueue;
class ObservableObject;
class OnboardingState;
class PairingSource;
class ReceiverSettings;

// The accent-filled forward button: 13 px semibold white text inset 14 × 5 on a rounded accent
// rectangle, at 80 % while pressed.
class BrandProminentButton final : public QPushButton {
    Q_OBJECT
public:
    explicit BrandProminentButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The first-run onboarding over the main window: 620 × 480, the current step above a footer of
// step dots, Skip (Escape), Back and Next or Done (Return). Skip, Done and Try Demo Mode complete
// it, and each of them and the window's close request hide the sheet at once. It blocks no
// other window, so the menus and Quit stay in reach. Step 4 turns live when a camera other than the
// demo connects. Main thread.
class OnboardingSheet final : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        OnboardingState* state = nullptr;
        ReceiverSettings* receiver = nullptr;
        // Announces the receiver's changes (its connected cameras).
        ObservableObject* receiverChanges = nullptr;
        // Starts the demo camera on the receiver.
        std::function<void()> startDemo;
        int totalSteps = OnboardingSteps::totalSteps;
        std::optional<std::string> liveCameraNameOverride;
        OnboardingSteps::PairingMode initialPairingMode = OnboardingSteps::PairingMode::web;
        MainQueue* queue = nullptr;
        // The pairing codes of step 4; without it the step shows the code's place only.
        std::shared_ptr<PairingSource> pairing;
    };

    explicit OnboardingSheet(Inputs inputs, QWidget* parent = nullptr);
    ~OnboardingSheet() override;

    int step() const { return step_; }
    void setStep(int step);
    OnboardingSteps::PairingMode pairingMode() const { return mode_; }
    void setPairingMode(OnboardingSteps::PairingMode mode);
    std::optional<std::string> liveCameraName() const;
    // Stores completion and hides the sheet: every way out ends here.
    void finish();
    bool isFinished() const { return finished_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void rebuild();
    QWidget* stepView();
    QWidget* welcome();
    QWidget* permissions();
    QWidget* cameraApp();
    QWidget* pairConfirm();
    void advance();

    Inputs inputs_;
    int step_ = 0;
    OnboardingSteps::PairingMode mode_;
    QScrollArea* area_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* footerRow_ = nullptr;
    std::unique_ptr<CoalescedRefresh> changes_;
    bool finished_ = false;
    // The live camera step 4 shows; none while it waits.
    std::optional<std::string> shownLive_;
};

}  // namespace lumetra
