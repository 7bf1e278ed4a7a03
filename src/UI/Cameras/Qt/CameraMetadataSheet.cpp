/*
 * Builds the modal sheet for one camera and collects the edits without storing them. The name
 * lives in its line edit and the tags in edit_; every tag change goes to edit_ first and then
 * through rebuildTags(), which redraws the chips from it. The sheet ends through done() with a
 * result code, and after saved the opener reads displayName() and tags() and applies them itself.
 */
#include "UI/Cameras/Qt/CameraMetadataSheet.h"

#include "UI/Cameras/CameraRowModel.h"
#include "UI/Kit/Qt/ConfirmAlert.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/Kit/Qt/SectionLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default, so a name containing markup could be rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

// Copies the slot, so the caller's need not outlive the constructor; forget() uses the copy later.
CameraMetadataSheet::CameraMetadataSheet(const PairedDevicesStore::Slot& slot,
                                         std::vector<std::string> knownTags, QWidget* parent)
    : QDialog(parent), slot_(slot), edit_{slot.tags, {}, std::move(knownTags)} {
    setModal(true);
    setFixedWidth(420);
    setWindowTitle("Camera");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel("Camera", this));
    header->addStretch(1);
    header->addWidget(plainLabel(q(std::string(badgeHelpText(slot.sourceKind))), this));
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setFlat(true);
    close->setAccessibleName("Close camera details");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a line edit
    // would then click one. Each button in this sheet turns it off, the tag chips included.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { done(closed); });
    header->addWidget(close);
    column->addLayout(header);

    column->addWidget(plainLabel("NAME", this));
    name_ = new QLineEdit(q(slot.displayName), this);
    name_->setObjectName("sheet.name");
    name_->setPlaceholderText("Camera name");
    column->addWidget(name_);

    column->addWidget(plainLabel("TAGS", this));
    chips_ = new QWidget(this);
    chipLayout_ = new FlowLayout(chips_, 6);
    column->addWidget(chips_);
    tagInput_ = new QLineEdit(this);
    tagInput_->setObjectName("sheet.tag");
    tagInput_->setPlaceholderText("tag");
    tagInput_->setFixedWidth(90);
    // textEdited fires for typing but not for setText(), so writing the draft back into the field
    // does not come round again.
    connect(tagInput_, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit_.newTagDraft = text.toStdString(); });
    connect(tagInput_, &QLineEdit::returnPressed, this, [this] {
        // Read from the field again because text set by code never reached the draft through
        // textEdited.
        edit_.newTagDraft = tagInput_->text().toStdString();
        edit_.commitDraftTag();
        // Shows whatever commitDraftTag() left in the draft.
        tagInput_->setText(q(edit_.newTagDraft));
        rebuildTags();
    });
    column->addWidget(tagInput_);

    suggestionsBox_ = new QWidget(this);
    auto* suggestionColumn = new QVBoxLayout(suggestionsBox_);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(6);
    suggestionColumn->addWidget(plainLabel("SUGGESTED", suggestionsBox_));
    auto* suggestionChips = new QWidget(suggestionsBox_);
    suggestionLayout_ = new FlowLayout(suggestionChips, 6);
    suggestionColumn->addWidget(suggestionChips);
    column->addWidget(suggestionsBox_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* forgetButton = new QPushButton("FORGET", this);
    forgetButton->setObjectName("sheet.forget");
    forgetButton->setAutoDefault(false);
    // A tooltip may be taken as rich text, so the name is escaped to keep angle brackets from
    // acting as markup.
    forgetButton->setToolTip(q("Forget " + slot.displayName).toHtmlEscaped());
    connect(forgetButton, &QPushButton::clicked, this, [this] { forget(); });
    buttons->addWidget(forgetButton);
    // Falls back to the identity when the slot has no model name.
    buttons->addWidget(plainLabel(q(slot.modelName.value_or(slot.identity)), this));
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { done(closed); });
    buttons->addWidget(cancel);
    auto* saveButton = new QPushButton("Save", this);
    saveButton->setObjectName("sheet.save");
    saveButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(saveButton);
    column->addLayout(buttons);

    confirmForget = [this](const QString& title, const QString& message) {
        return confirmAlert(this, title, message, "Forget", true);
    };
    // Comes last because it needs both chip layouts and the suggestions box to exist.
    rebuildTags();
}

// Returns the text as typed, with surrounding spaces or empty; the caller decides what to accept.
std::string CameraMetadataSheet::displayName() const {
    return name_->text().toStdString();
}

void CameraMetadataSheet::save() {
    // Takes in a tag still standing in the field, so one typed without Return is not lost on Save.
    edit_.newTagDraft = tagInput_->text().toStdString();
    edit_.commitDraftTag();
    done(saved);
}

void CameraMetadataSheet::forget() {
    // A temporary row lends its wording; forgetMessage() reads only the slot, so the other fields
    // can keep their defaults.
    CameraRowModel row;
    row.slot = slot_;
    // An empty callback or a refusal leaves the sheet open with its edits.
    if (confirmForget && confirmForget("Forget camera?", q(row.forgetMessage()))) {
        done(forgotten);
    }
}

void CameraMetadataSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // closed is 0, the same value as QDialog::Rejected, so closing the window by its frame
        // gives the same result.
        done(closed);
        return;
    }
    // Return never submits the sheet; the tag field takes its own Return.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CameraMetadataSheet::rebuildTags() {
    for (auto* layout : {chipLayout_, suggestionLayout_}) {
        // takeAt() hands the item over without deleting it or its widget, so both are deleted here
        // until the layout returns null.
        while (auto* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    for (const auto& tag : edit_.tags) {
        auto* chip = new QPushButton(q("#" + tag + "  ✕"), chips_);
        chip->setAccessibleName(q("Remove tag " + tag));
        chip->setAutoDefault(false);
        // The tag is captured by value because removeTag() changes the list that the loop's
        // reference points into.
        connect(chip, &QPushButton::clicked, this, [this, tag] {
            edit_.removeTag(tag);
            rebuildTags();
        });
        chipLayout_->addWidget(chip);
    }
    const auto suggestions = edit_.suggestedTags();
    // Hides the heading along with the chips when there is nothing to suggest.
    suggestionsBox_->setVisible(!suggestions.empty());
    for (const auto& tag : suggestions) {
        auto* chip = new QPushButton(q("#" + tag), suggestionsBox_);
        chip->setAutoDefault(false);
        connect(chip, &QPushButton::clicked, this, [this, tag] {
            edit_.addTag(tag);
            rebuildTags();
        });
        suggestionLayout_->addWidget(chip);
    }
}

}  // namespace lumetra
