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
class QMenu;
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
struct Recording;
struct RecordingSessionGroup;
class UUID;
struct PipelineTemplate;
class TunablePopover;

// One of the card's prompts: title, an optional message, an optional line edit, then the
// primary button (destructive in red for deletions) and Cancel, the reject button. Escape or
// closing the window rejects. Main thread.
class LibraryPrompt final : public QDialog {
    Q_OBJECT
public:
    LibraryPrompt(const QString& title, const QString& message, const QString& placeholder,
                  const QString& primary, bool destructive, QWidget* parent);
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

// Until the recordings panel's section takes its place: session groups with their clip count,
// then the clips of no session, by file name; each row's context menu offers "Delete". Main
// thread.
class RecordingsStandIn final : public QWidget {
    Q_OBJECT
public:
    RecordingsStandIn(RecordingStore& store, std::function<void(const Recording&)> onDelete,
                      std::function<void(const RecordingSessionGroup&)> onDeleteSession,
                      QWidget* parent = nullptr);
    void refresh();
    // Each row's text, in order.
    QStringList rowTexts() const;
    // The row's context menu, owned by the list.
    QMenu* contextMenu(int row);

private:
    RecordingStore& store_;
    std::function<void(const Recording&)> onDelete_;
    std::function<void(const RecordingSessionGroup&)> onDeleteSession_;
    QVBoxLayout* layout_;
    std::vector<std::function<void()>> deletes_;
    std::vector<QWidget*> rows_;
    // The recordings the rows were built from.
    std::function<bool()> unchanged_;
};

// The "Library" card of the control panel: the section picker with the live counts over the
// selected section's content. It owns the section, the one configured look of its sections and
// five prompts; every click of a section ends in a model call here (stack switches and preset
// applies through the pipeline actions). It refreshes once per turn of the main queue after an
// observed object changed. Main thread.
class PipelineLibraryCard final : public QWidget {
    Q_OBJECT
public:
    struct Objects {
        PipelineControlActions& actions;
        // Either may be missing: its section then shows nothing.
        MediaStore* media = nullptr;
        RecordingStore* recordings = nullptr;
        // Shows a media file in the file manager; empty: nothing happens.
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& folder)>
            reveal;
        // The home folder the "New folder" message writes as "~".
        std::optional<std::filesystem::path> home;
        // The recordings section's store, receiver and reveal; without them the section lists
        // the store's recordings plainly.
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
    RecordingsStandIn* recordingsList() const { return recordingsList_; }
    RecordingsSection* recordingsSection() const { return recordingsSection_; }

    // --- Prompts ---
    void requestRenameTemplate(const PipelineTemplate& preset);
    void requestRenameMedia(const MediaItem& item);
    void requestNewFolder();
    void requestDeleteRecording(const Recording& recording);
    void requestDeleteSession(const RecordingSessionGroup& group);
    // The open prompt, else null.
    LibraryPrompt* prompt() const;
    const std::optional<UUID>& renamingID() const;
    const std::optional<MediaItem>& renamingMediaItem() const;
    bool newFolderPromptOpen() const;
    const std::optional<Recording>& deleteRecordingCandidate() const;
    const std::optional<RecordingSessionGroup>& deleteSessionCandidate() const;

private:
    void buildContent();
    void dismissPrompt();
    LibraryPrompt* openPrompt(const QString& title, const QString& message,
                              const QString& placeholder, const QString& primary, bool destructive,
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
    RecordingsStandIn* recordingsList_ = nullptr;
    RecordingsSection* recordingsSection_ = nullptr;
    MainQueue& queue_;
    std::unique_ptr<CoalescedRefresh> refresher_;

    // The five prompts' state: set while a prompt is open, and the drafts.
    struct Prompts;
    std::unique_ptr<Prompts> prompts_;
    LibraryPrompt* prompt_ = nullptr;
};

}  // namespace lumetra
