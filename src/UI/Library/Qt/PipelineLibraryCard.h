#pragma once

#include "Media/MediaItem.h"
#include "UI/Controls/ConfiguredLook.h"
#include "UI/Library/PipelineSection.h"
#include "UI/Recordings/Qt/RecordingsSection.h"

#include <QDialog>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumetra {

class CoalescedRefresh;
class CompactTemplateLibrary;
class CompactTunableLibrary;
class MainQueue;
class MediaLibrarySection;
class MediaStore;
class PipelineControlActions;
class PipelineLibrarySectionPicker;
class RecordingStore;
class RecordingDeletePrompts;
struct Recording;
struct RecordingSessionGroup;
class UUID;
struct PipelineTemplate;
class TunablePopover;

// One of the card's text prompts: title, an optional message, an optional line edit, then the
// primary button and Cancel, the reject button. Escape or
// closing the window rejects. Main thread.
class LibraryPrompt final : public QDialog {
    Q_OBJECT
public:
    LibraryPrompt(const QString& title, const QString& message, const QString& placeholder,
                  const QString& primary, QWidget* parent);
    // Null for a prompt without a field.
    QLineEdit* field() const { return field_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString message() const;

private:
    QLabel* message_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* primary_;
    QPushButton* cancel_;
};

// The "Library" card of the control panel: the section picker with the live counts over the
// selected section's content. It owns the section, the one configured look of its sections and
// its prompts (three text prompts, two delete confirmations); every click of a section ends in a
// model call here (stack switches and preset applies through the pipeline actions). It refreshes
// once per turn of the main queue after an observed object changed. Main thread.
class PipelineLibraryCard final : public QWidget {
    Q_OBJECT
public:
    struct Objects {
        PipelineControlActions& actions;
        // May be missing: its section then shows nothing.
        MediaStore* media = nullptr;
        // Shows a media file in the file manager; empty: nothing happens.
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& folder)>
            reveal;
        // The home folder the "New folder" message writes as "~".
        std::optional<std::filesystem::path> home;
        // The recordings section's store, receiver and reveal; without them that section shows
        // nothing.
        std::optional<RecordingsSection::Inputs> recordingsSection;
    };

    PipelineLibraryCard(Objects objects, MainQueue& queue, QWidget* parent = nullptr);
    ~PipelineLibraryCard() override;

    void refresh();
    PipelineSection section() const { return section_; }
    // As a click on the picker does.
    void selectSection(PipelineSection section);
    PipelineLibrarySectionPicker* picker() const { return picker_; }
    ConfiguredLook& configured() { return configured_; }
    TunablePopover& tunablePopover() const { return *popover_; }
    // The selected section's view; the others are null.
    CompactTunableLibrary* tunableLibrary() const { return tunableLibrary_; }
    CompactTemplateLibrary* templateLibrary() const { return templateLibrary_; }
    MediaLibrarySection* mediaSection() const { return mediaSection_; }
    RecordingsSection* recordingsSection() const { return recordingsSection_; }

    // --- Prompts ---
    void requestRenameTemplate(const PipelineTemplate& preset);
    void requestRenameMedia(const MediaItem& item);
    void requestNewFolder();
    void requestDeleteRecording(const Recording& recording);
    void requestDeleteSession(const RecordingSessionGroup& group);
    // The open text prompt, else null.
    LibraryPrompt* prompt() const;
    // The two delete confirmations, which delete through the recordings store.
    RecordingDeletePrompts& deletePrompts() const { return *deletePrompts_; }
    const std::optional<UUID>& renamingID() const;
    const std::optional<MediaItem>& renamingMediaItem() const;
    bool newFolderPromptOpen() const;
    const std::optional<Recording>& deleteRecordingCandidate() const;
    const std::optional<RecordingSessionGroup>& deleteSessionCandidate() const;

private:
    void buildContent();
    RecordingStore* recordingStore() const;
    void dismissPrompt();
    LibraryPrompt* openPrompt(const QString& title, const QString& message,
                              const QString& placeholder, const QString& primary,
                              std::string* draft, std::function<void()> onPrimary,
                              std::function<void()> onClosed);

    Objects objects_;
    PipelineSection section_ = PipelineSection::styles;
    ConfiguredLook configured_;
    std::unique_ptr<TunablePopover> popover_;
    PipelineLibrarySectionPicker* picker_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
    CompactTunableLibrary* tunableLibrary_ = nullptr;
    CompactTemplateLibrary* templateLibrary_ = nullptr;
    MediaLibrarySection* mediaSection_ = nullptr;
    RecordingsSection* recordingsSection_ = nullptr;
    MainQueue& queue_;
    std::unique_ptr<CoalescedRefresh> refresher_;

    // The three text prompts' state: set while a prompt is open, and the drafts.
    struct Prompts;
    std::unique_ptr<Prompts> prompts_;
    LibraryPrompt* prompt_ = nullptr;
    RecordingDeletePrompts* deletePrompts_;
};

}  // namespace lumetra
