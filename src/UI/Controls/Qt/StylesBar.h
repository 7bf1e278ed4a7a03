#pragma once

#include "UI/Controls/ConfiguredLook.h"
#include "UI/Library/PipelineSection.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace lumetra {

class CoalescedRefresh;
class MainQueue;
class PipelineActiveRow;
class PipelineControlActions;
class RecordPopover;
class ResetLiveStackButton;
class SaveTemplateButton;
class TemplateMenuButton;
class TemplateTreeBrowser;
class TunablePopover;
class TunableTreeBrowser;
class UUID;

// The "Save preset" and "Rename preset" dialogs: one name field, Save and Cancel (the reject
// button), an optional message. Main thread.
class PresetNameDialog final : public QDialog {
    Q_OBJECT
public:
    PresetNameDialog(const QString& title, const QString& message, QWidget* parent);
    QLineEdit* nameField() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* cancel_;
};

// The strip under the preview: four rows (Filters, Camera, Effects, Presets) of the live
// stack, each label opening its section's browser in a pop-over on the bar; SAVE and RESET.
// Every click goes through the actions; it refreshes once per turn of the main queue after
// the pipeline or the store changed, rebuilding a strip only when its pills change. Main
// thread.
class StylesBar final : public QWidget {
    Q_OBJECT
public:
    StylesBar(PipelineControlActions& actions, MainQueue& queue, QWidget* parent = nullptr);
    ~StylesBar() override;

    void refresh();
    PipelineActiveRow* row(PipelineSection section) const;
    QWidget* strip(PipelineSection section) const;
    TemplateMenuButton* presetsButton() const { return presets_; }
    SaveTemplateButton* saveButton() const { return save_; }
    ResetLiveStackButton* resetButton() const { return reset_; }
    ConfiguredLook& configured() { return configured_; }
    TunablePopover& tunablePopover() const { return *tunablePopover_; }

    // The label of a row: opens that section's browser; closing it clears the section.
    void openBrowser(PipelineSection section);
    const std::optional<PipelineSection>& browserSection() const { return browserSection_; }
    QWidget* browser() const;
    // SAVE: the save dialog with the suggested name.
    void startSave();
    void startRename(const UUID& id, const std::string& name);
    PresetNameDialog* saveDialog() const { return saveDialog_; }
    PresetNameDialog* renameDialog() const { return renameDialog_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Strip;
    void rebuildLooks(PipelineSection section);
    void rebuildPresets();
    void closeBrowser();

    PipelineControlActions& actions_;
    ConfiguredLook configured_;
    std::unique_ptr<TunablePopover> tunablePopover_;
    std::unique_ptr<Strip> strips_[4];
    PipelineActiveRow* rows_[4] = {};
    TemplateMenuButton* presets_ = nullptr;
    SaveTemplateButton* save_ = nullptr;
    ResetLiveStackButton* reset_ = nullptr;
    std::optional<PipelineSection> browserSection_;
    RecordPopover* browserPopover_ = nullptr;
    TunableTreeBrowser* lookBrowser_ = nullptr;
    TemplateTreeBrowser* templateBrowser_ = nullptr;
    PresetNameDialog* saveDialog_ = nullptr;
    PresetNameDialog* renameDialog_ = nullptr;
    // The text form of the preset being renamed.
    std::optional<std::string> renamingID_;
    std::unique_ptr<CoalescedRefresh> refresher_;
};

}  // namespace lumetra
