#pragma once

#include "UI/AutoSmart/AutoSmartCardModel.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabBar;
class QVBoxLayout;

namespace lumetra {

class AutoSmartLibrarySheetModel;
class CoalescedRefresh;
class MainQueue;
class ObservableObject;
class StylePipeline;
class UserDefaults;
class AutoSmartSymbol;

// The control panel's Auto Smart card: the on/off switch, the look-pool and tuning buttons, the
// audio row with the tempo readout, TAP and the audio switch. Redraws once per turn of the main
// queue after the observed objects change. Main thread.
class AutoSmartModeCard final : public QWidget {
    Q_OBJECT
public:
    AutoSmartModeCard(StylePipeline& pipeline, std::unique_ptr<AutoSmartAudioControl> audio,
                      UserDefaults& defaults, MainQueue& queue,
                      const std::vector<ObservableObject*>& observed, std::function<double()> now,
                      QWidget* parent = nullptr);
    ~AutoSmartModeCard() override;

    AutoSmartCardModel& model() { return model_; }
    QCheckBox* autoSmartSwitch() const { return onOff_; }
    QCheckBox* audioSwitch() const { return audioSwitch_; }
    QWidget* tapButton() const { return tap_; }
    QLabel* readoutLabel() const { return readout_; }
    QLabel* audioProblemLabel() const { return audioProblem_; }
    void refresh();
    // The two sheets, modal over the main window; each returns when closed.
    QDialog* makeTuningSheet();
    QDialog* makeLookPoolSheet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    StylePipeline& pipeline_;
    std::unique_ptr<AutoSmartAudioControl> audio_;
    UserDefaults& defaults_;
    AutoSmartCardModel model_;
    std::function<double()> now_;
    QCheckBox* onOff_;
    QCheckBox* audioSwitch_;
    QWidget* tap_;
    QLabel* readout_;
    AutoSmartSymbol* waveform_;
    AutoSmartSymbol* warning_;
    QLabel* audioProblem_;
    std::unique_ptr<CoalescedRefresh> refresher_;
};

// The look-pool sheet: filters and effects ticked by group, a search, All, None, Reset,
// Cancel and Save. Nothing is stored until Save.
class AutoSmartLibrarySheet final : public QDialog {
    Q_OBJECT
public:
    AutoSmartLibrarySheet(StylePipeline& pipeline, UserDefaults& defaults,
                          QWidget* parent = nullptr);
    ~AutoSmartLibrarySheet() override;

    AutoSmartLibrarySheetModel& model() { return *model_; }
    QLineEdit* searchField() const { return search_; }
    QTabBar* sectionPicker() const { return sections_; }
    void rebuild();

private:
    UserDefaults& defaults_;
    std::unique_ptr<AutoSmartLibrarySheetModel> model_;
    QLabel* count_;
    QTabBar* sections_;
    QLineEdit* search_;
    QVBoxLayout* groups_;
};

}  // namespace lumetra
