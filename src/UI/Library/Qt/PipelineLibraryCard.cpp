/*
 * Builds the library card: a section picker above one content widget that is replaced whenever
 * another section is chosen. Choosing a section runs buildContent() and then refresh(); changes in
 * the pipeline, the templates, the recents and the optional media and recording stores lead to
 * refresh() alone, which updates the counts and the library on show. Clicks in a library go
 * straight to the shared control actions or, for renames, new folders and recording deletions,
 * through a prompt. The card keeps one such request open at a time, so each request method
 * dismisses the previous prompt before it stores its own state.
 */
#include "UI/Library/Qt/PipelineLibraryCard.h"

#include "Library/MediaStore.h"
#include "Library/TemplateStore.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Text/UUID.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"
#include "Recording/RecordingStore.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/LibraryCardModel.h"
#include "UI/Library/PipelineCategoryClassifier.h"
#include "UI/Library/PipelineMatching.h"
#include "UI/Library/Qt/CompactLibraries.h"
#include "UI/Library/Qt/LibrarySectionPicker.h"
#include "UI/Library/Qt/MediaLibrarySection.h"
#include "UI/Library/RecentPipelineTracker.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

using namespace ControlsPaint;
namespace Card = LibraryCardModel;

// An empty message or placeholder leaves out its label or field altogether, which is why message()
// and openPrompt() test for null. The rename prompts pass no message and so show a heading, a
// field and the two buttons.
LibraryPrompt::LibraryPrompt(const QString& title, const QString& message,
                             const QString& placeholder, const QString& primary, QWidget* parent)
    : QDialog(parent) {
    setObjectName("libraryPrompt");
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* heading = plainLabel(title, face(13, QFont::Bold), Theme::text, this);
    heading->setObjectName("promptTitle");
    column->addWidget(heading);
    if (!message.isEmpty()) {
        message_ = plainLabel(message, face(11, QFont::Normal), Theme::textDim, this);
        message_->setObjectName("promptMessage");
        message_->setWordWrap(true);
        column->addWidget(message_);
    }
    if (!placeholder.isEmpty()) {
        field_ = new QLineEdit(this);
        field_->setPlaceholderText(placeholder);
        field_->setAccessibleName(placeholder);
        column->addWidget(field_);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    primary_ = new QPushButton(primary, this);
    primary_->setObjectName("promptPrimary");
    // As the default button it also answers Enter pressed in the name field, so a name can be
    // confirmed from the keyboard.
    primary_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("promptCancel");
    buttons->addWidget(primary_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(primary_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QString LibraryPrompt::message() const {
    return message_ != nullptr ? message_->text() : QString();
}

// What the open prompt is about and the text typed so far. openPrompt() keeps raw pointers to the
// drafts, so this object must stay at one address while a dialog is open; the card allocates it
// once and never replaces it.
struct PipelineLibraryCard::Prompts {
    std::optional<UUID> renamingID;
    std::string renameDraft;
    std::optional<MediaItem> renamingMediaItem;
    std::string renameMediaDraft;
    bool newFolderPromptOpen = false;
    std::string newFolderDraft;
};

PipelineLibraryCard::PipelineLibraryCard(Objects objects, MainQueue& queue, QWidget* parent)
    : QWidget(parent),
      objects_(std::move(objects)),
      queue_(queue),
      prompts_(std::make_unique<Prompts>()) {
    setObjectName("pipelineLibraryCard");
    deletePrompts_ = new RecordingDeletePrompts(
        objects_.recordingsSection ? objects_.recordingsSection->store : nullptr, this);
    popover_ = std::make_unique<TunablePopover>(configured_, objects_.actions, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* style = new CardStyle(false, this);
    outer->addWidget(style);
    auto* column = new QVBoxLayout(style);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new SectionLabel("Library", style));
    header->addStretch(1);
    column->addLayout(header);
    picker_ = new PipelineLibrarySectionPicker(
        {Card::sections.begin(), Card::sections.end()},
        [](PipelineSection) { return Theme::brandBlue; },
        [this](PipelineSection section) { selectSection(section); }, style);
    column->addWidget(picker_);
    contentLayout_ = new QVBoxLayout();
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(contentLayout_);
    // Media and recordings are optional and are observed just when present. The other three come
    // from the control actions, which the card can't work without.
    std::vector<ObservableObject*> observed{
        &objects_.actions.pipeline(), &objects_.actions.templates(), &objects_.actions.recents()};
    if (objects_.media != nullptr) {
        observed.push_back(objects_.media);
    }
    if (auto* recordings = recordingStore()) {
        observed.push_back(recordings);
    }
    refresher_ = std::make_unique<CoalescedRefresh>(queue, observed, [this] { refresh(); });
    // The content has to exist before the first refresh(), which fills in the picker's counts and
    // updates whichever library buildContent() has just set.
    buildContent();
    refresh();
}

// The refresher goes first, while the picker, the libraries and the stores' pointers are still
// intact. Members and child widgets are destroyed after this body, and a refresh arriving then
// would reach them half gone.
PipelineLibraryCard::~PipelineLibraryCard() {
    refresher_.reset();
}

// Choosing the section already on show does nothing, so its widget and whatever state it holds
// survive a repeated click. Any other choice builds a new widget, even for a section visited
// before.
void PipelineLibraryCard::selectSection(PipelineSection section) {
    if (section == section_ && content_ != nullptr) {
        return;
    }
    section_ = section;
    buildContent();
    refresh();
}

// The counts cover all sections, not just the open one. Of the three library pointers at most one
// is set, since buildContent() clears them all and then fills in the one for the current section.
// An open recordings section is not refreshed from here; only its count is.
void PipelineLibraryCard::refresh() {
    StylePipeline& pipeline = objects_.actions.pipeline();
    // Stays empty without a media store, just as the recordings count falls back to 0 without a
    // recording store.
    std::vector<std::string> mediaIDs;
    if (objects_.media != nullptr) {
        mediaIDs = Card::stableIDs(objects_.media->items());
    }
    picker_->setState(section_, Card::sectionCounts(
                                    pipeline, objects_.actions.templates(), mediaIDs,
                                    recordingStore() ? recordingStore()->recordings().size() : 0));
    if (tunableLibrary_ != nullptr) {
        tunableLibrary_->refresh();
    }
    if (templateLibrary_ != nullptr) {
        templateLibrary_->refresh();
    }
    if (mediaSection_ != nullptr) {
        mediaSection_->refresh();
    }
}

void PipelineLibraryCard::buildContent() {
    // deleteLater() keeps the old widget alive until control is back in the event loop. It is
    // taken out of the layout and hidden now, or it would stay visible beside its successor until
    // then.
    if (content_ != nullptr) {
        contentLayout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // Cleared before the switch because not every case sets them. Going from styles to media
    // without a media store, a leftover tunableLibrary_ would make refresh() call into a widget
    // already due for deletion.
    content_ = nullptr;
    tunableLibrary_ = nullptr;
    templateLibrary_ = nullptr;
    mediaSection_ = nullptr;
    recordingsSection_ = nullptr;
    // The lambdas below capture these references by reference, which binds them to the objects
    // referred to and not to this call's locals, so they stay valid after it returns. Turning one
    // into a local copy would leave them dangling.
    PipelineControlActions& actions = objects_.actions;
    StylePipeline& pipeline = actions.pipeline();
    RecentPipelineTracker& recents = actions.recents();
    switch (section_) {
        case PipelineSection::styles:
        case PipelineSection::effects:
        case PipelineSection::visuals: {
            CompactTunableLibrary::Inputs inputs;
            inputs.accent = Theme::brandBlue;
            // The wording on screen differs from the section names: styles are searched as
            // filters, effects as camera and visuals as effects. The groups, active ids and recent
            // items are passed as functions, so they give the pipeline's state at the time of
            // asking rather than at the time of building.
            if (section_ == PipelineSection::styles) {
                inputs.searchPlaceholder = "Search filters";
                inputs.groups = [&pipeline] {
                    return PipelineCategoryClassifier::styleGroups(pipeline);
                };
                inputs.activeIDs = [&pipeline] { return pipeline.enabledStyleIDs(); };
                inputs.recentItems = [&] { return recents.recentStyles(pipeline); };
                // Ctrl, standing for Command, is read from the click itself.
                inputs.onSelect = [&actions](const std::shared_ptr<Tunable>& look,
                                             Qt::KeyboardModifiers modifiers) {
                    actions.pickStyle(look->id(), modifiers.testFlag(Qt::ControlModifier));
                };
                // This callback carries no modifiers, so the flag that Ctrl sets in onSelect is
                // passed as a fixed true.
                inputs.onRecentCommandSelect = [&actions](const std::shared_ptr<Tunable>& look) {
                    actions.pickStyle(look->id(), true);
                };
            } else if (section_ == PipelineSection::effects) {
                inputs.searchPlaceholder = "Search camera";
                inputs.groups = [&pipeline] {
                    return PipelineCategoryClassifier::effectGroups(pipeline);
                };
                inputs.activeIDs = [&pipeline] { return pipeline.enabledEffectIDs(); };
                inputs.recentItems = [&] { return recents.recentEffects(pipeline); };
                // Effects and visualizers are switched by a plain toggle, so the modifiers are
                // ignored here and in the visuals branch.
                inputs.onSelect = [&actions](const std::shared_ptr<Tunable>& look,
                                             Qt::KeyboardModifiers) {
                    actions.toggleEffect(look->id());
                };
            } else {
                inputs.searchPlaceholder = "Search effects";
                inputs.groups = [&pipeline] {
                    return PipelineCategoryClassifier::visualizerGroups(pipeline);
                };
                inputs.activeIDs = [&pipeline] { return pipeline.enabledVisualizerIDs(); };
                inputs.recentItems = [&] { return recents.recentVisualizers(pipeline); };
                inputs.onSelect = [&actions](const std::shared_ptr<Tunable>& look,
                                             Qt::KeyboardModifiers) {
                    actions.toggleVisualizer(look->id());
                };
            }
            tunableLibrary_ = new CompactTunableLibrary(std::move(inputs), *popover_);
            content_ = tunableLibrary_;
            break;
        }
        case PipelineSection::templates: {
            CompactTemplateLibrary::Inputs inputs;
            TemplateStore& store = actions.templates();
            inputs.templates = [&store] { return store.templates(); };
            // Worked out from the pipeline at each call and not remembered from the last applied
            // template; nullopt means that none counts as current.
            inputs.currentTemplateID = [&pipeline, &store]() -> std::optional<UUID> {
                const auto current = PipelineMatching::currentTemplate(pipeline, store);
                return current ? std::optional(current->id) : std::nullopt;
            };
            inputs.recentTemplates = [&recents, &store](const std::optional<UUID>& current) {
                return recents.recentTemplates(store, current);
            };
            inputs.actions.onApply = [&actions](const PipelineTemplate& preset) {
                actions.applyTemplate(preset);
            };
            inputs.actions.onRename = [this](const PipelineTemplate& preset) {
                requestRenameTemplate(preset);
            };
            // Takes effect at once, without a prompt from this card, unlike the deletion of
            // recordings.
            inputs.actions.onDelete = [&actions](const PipelineTemplate& preset) {
                actions.deleteTemplate(preset.id);
            };
            inputs.matchesCurrent = [&pipeline](const PipelineTemplate& preset) {
                return PipelineMatching::templateMatches(preset, pipeline);
            };
            templateLibrary_ = new CompactTemplateLibrary(std::move(inputs));
            content_ = templateLibrary_;
            break;
        }
        case PipelineSection::media: {
            // Without a media store content_ stays null and the empty widget after the switch
            // takes the section's place. The recordings case works the same way.
            if (objects_.media != nullptr) {
                MediaLibrarySection::Actions sectionActions;
                sectionActions.onRename = [this](const MediaItem& item) {
                    requestRenameMedia(item);
                };
                sectionActions.onNewFolder = [this] { requestNewFolder(); };
                sectionActions.onReveal = [this](const MediaItem& item) {
                    const auto file = objects_.media->fileURL(item);
                    // Both the path and the callback may be missing, and calling an empty
                    // std::function would throw. The callback gets the file and its folder: for
                    // /m/clips/a.mp4 the second argument is /m/clips.
                    if (file && objects_.reveal) {
                        objects_.reveal(*file, file->parent_path());
                    }
                };
                mediaSection_ = new MediaLibrarySection(*objects_.media, pipeline, Theme::brandBlue,
                                                        *popover_, std::move(sectionActions));
                content_ = mediaSection_;
            }
            break;
        }
        case PipelineSection::recordings: {
            if (objects_.recordingsSection) {
                RecordingsSection::Actions sectionActions;
                sectionActions.onDelete = [this](const Recording& recording) {
                    requestDeleteRecording(recording);
                };
                sectionActions.onDeleteSession = [this](const RecordingSessionGroup& group) {
                    requestDeleteSession(group);
                };
                // The section's objects are passed without being moved from, because this runs
                // again each time the section is opened.
                recordingsSection_ = new RecordingsSection(*objects_.recordingsSection,
                                                           std::move(sectionActions), queue_);
                content_ = recordingsSection_;
            }
            break;
        }
    }
    // Keeps content_ non-null after every build, so selectSection() can recognise an unchanged
    // section and the next build has a widget to remove.
    if (content_ == nullptr) {
        content_ = new QWidget();
    }
    // The libraries are created without a parent; adding them to the layout makes them children of
    // the card's inner widget, which then owns them. show() has to come after that, since a widget
    // without a parent would open as a window of its own.
    contentLayout_->addWidget(content_);
    content_->show();
}

LibraryPrompt* PipelineLibraryCard::prompt() const {
    return prompt_;
}

const std::optional<UUID>& PipelineLibraryCard::renamingID() const {
    return prompts_->renamingID;
}
const std::optional<MediaItem>& PipelineLibraryCard::renamingMediaItem() const {
    return prompts_->renamingMediaItem;
}
bool PipelineLibraryCard::newFolderPromptOpen() const {
    return prompts_->newFolderPromptOpen;
}
const std::optional<Recording>& PipelineLibraryCard::deleteRecordingCandidate() const {
    return deletePrompts_->recordingCandidate();
}
const std::optional<RecordingSessionGroup>& PipelineLibraryCard::deleteSessionCandidate() const {
    return deletePrompts_->sessionCandidate();
}

// A non-owning pointer, null when the card has no recordings section or that section has no store.
RecordingStore* PipelineLibraryCard::recordingStore() const {
    return objects_.recordingsSection ? objects_.recordingsSection->store.get() : nullptr;
}

// reject() emits finished before it returns, so the old prompt's onClosed has already reset its
// state when this method ends. Callers must therefore dismiss first and store their own state
// afterwards: with a rename of A open and B requested, the reverse order would let A's closing
// wipe B's id.
void PipelineLibraryCard::dismissPrompt() {
    // A new request replaces a prompt still open: the old one closes as a cancel.
    if (prompt_ != nullptr) {
        prompt_->reject();
    }
    deletePrompts_->dismiss();
}

// Shows the dialog and returns at once; the outcome arrives through the two callbacks. onPrimary
// runs on accept alone, onClosed however the dialog ends. The draft must outlive the dialog, and
// the returned pointer is valid only until the dialog closes, as it then deletes itself.
LibraryPrompt* PipelineLibraryCard::openPrompt(const QString& title, const QString& message,
                                               const QString& placeholder, const QString& primary,
                                               std::string* draft, std::function<void()> onPrimary,
                                               std::function<void()> onClosed) {
    auto* dialog = new LibraryPrompt(title, message, placeholder, primary, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (draft != nullptr && dialog->field() != nullptr) {
        dialog->field()->setText(qstring(*draft));
        // Connected after the initial text is set, so only later edits are written back. With the
        // dialog as context, the link to the draft ends when the dialog is destroyed.
        connect(dialog->field(), &QLineEdit::textChanged, dialog,
                [draft](const QString& text) { *draft = text.toStdString(); });
    }
    // The primary action has to run before onClosed, because it reads the rename target or folder
    // draft that onClosed resets. Any change to how these two signals are used must keep that
    // order.
    connect(dialog, &QDialog::accepted, this, [onPrimary = std::move(onPrimary)] { onPrimary(); });
    connect(dialog, &QDialog::finished, this, [this, dialog, onClosed = std::move(onClosed)] {
        // Compared first, so that a dialog closing late can't clear the pointer to a newer one.
        if (prompt_ == dialog) {
            prompt_ = nullptr;
        }
        onClosed();
    });
    prompt_ = dialog;
    dialog->open();
    return dialog;
}

// Keeps the id and a copy of the name, not the reference, since the answer comes long after this
// call has returned. Cancelling drops the id and leaves the template untouched.
void PipelineLibraryCard::requestRenameTemplate(const PipelineTemplate& preset) {
    dismissPrompt();
    prompts_->renameDraft = preset.name;
    prompts_->renamingID = preset.id;
    openPrompt(
        qstring(Card::renamePresetTitle), {}, qstring(Card::namePlaceholder), "Save",
        &prompts_->renameDraft,
        [this] {
            if (prompts_->renamingID) {
                objects_.actions.renameTemplate(*prompts_->renamingID, prompts_->renameDraft);
            }
        },
        [this] { prompts_->renamingID.reset(); });
}

void PipelineLibraryCard::requestRenameMedia(const MediaItem& item) {
    dismissPrompt();
    prompts_->renameMediaDraft = item.displayName();
    // A copy of the whole item, so rename() gets it as it was when the prompt opened, even if the
    // store's list has changed meanwhile.
    prompts_->renamingMediaItem = item;
    openPrompt(
        qstring(Card::renameMediaTitle), {}, qstring(Card::namePlaceholder), "Save",
        &prompts_->renameMediaDraft,
        [this] {
            if (prompts_->renamingMediaItem && objects_.media != nullptr) {
                objects_.media->rename(*prompts_->renamingMediaItem, prompts_->renameMediaDraft);
            }
        },
        [this] { prompts_->renamingMediaItem.reset(); });
}

void PipelineLibraryCard::requestNewFolder() {
    dismissPrompt();
    prompts_->newFolderDraft.clear();
    prompts_->newFolderPromptOpen = true;
    // Without a media store the message is empty, so the prompt has no message label, and Create
    // then does nothing but close it.
    const std::string message =
        objects_.media != nullptr
            ? Card::newFolderMessage(objects_.media->mediaDirectory(), objects_.home)
            : std::string();
    openPrompt(
        qstring(Card::newFolderTitle), qstring(message), qstring(Card::folderNamePlaceholder),
        "Create", &prompts_->newFolderDraft,
        [this] {
            if (objects_.media != nullptr) {
                objects_.media->createFolder(prompts_->newFolderDraft);
            }
        },
        [this] {
            // Runs after Create as well as after Cancel, so the typed name has been used by the
            // time it is cleared.
            prompts_->newFolderDraft.clear();
            prompts_->newFolderPromptOpen = false;
        });
}

// Nothing is deleted here: the recording becomes the candidate of deletePrompts_, which asks the
// question. An open rename or folder prompt is cancelled first, and so is an earlier delete
// question.
void PipelineLibraryCard::requestDeleteRecording(const Recording& recording) {
    dismissPrompt();
    deletePrompts_->askToDelete(recording);
}

void PipelineLibraryCard::requestDeleteSession(const RecordingSessionGroup& group) {
    dismissPrompt();
    deletePrompts_->askToDeleteSession(group);
}

}  // namespace lumetra
