/*
 * Asks before a recording or session is deleted, without blocking the caller. Each ask first
 * cancels what is open, stores its candidate and opens a message box; the box's finished signal
 * leads to finish, which clears the state and, if Delete was clicked, calls the store. At most one
 * candidate is set at a time.
 */
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"

#include "Recording/RecordingStore.h"
#include "UI/Recordings/RecordingTexts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra {

RecordingDeletePrompts::RecordingDeletePrompts(std::weak_ptr<RecordingStore> store, QWidget* host)
    : QObject(host), store_(std::move(store)), host_(host) {}

RecordingDeletePrompts::~RecordingDeletePrompts() {
    if (prompt_) {
        // The box belongs to the host's window, not to this object, so it is deleted here, with
        // its signal cut first so that finish cannot run during destruction.
        prompt_->disconnect(this);
        delete prompt_;
    }
}

void RecordingDeletePrompts::askToDelete(const Recording& recording) {
    finish(false);
    recording_ = recording;
    open(RecordingTexts::deleteRecordingTitle, RecordingTexts::deleteRecordingMessage(recording_));
}

void RecordingDeletePrompts::askToDeleteSession(const RecordingSessionGroup& group) {
    finish(false);
    session_ = group;
    open(RecordingTexts::deleteSessionTitle, RecordingTexts::deleteSessionMessage(session_));
}

QAbstractButton* RecordingDeletePrompts::deleteButton() const {
    // delete_ is not reset when the box goes, so prompt_ decides whether the pointer may be used.
    return prompt_ ? delete_ : nullptr;
}

QAbstractButton* RecordingDeletePrompts::cancelButton() const {
    return prompt_ ? cancel_ : nullptr;
}

void RecordingDeletePrompts::open(const char* title, const std::string& message) {
    auto* box = new QMessageBox(host_ != nullptr ? host_->window() : nullptr);
    box->setObjectName("recordings.deletePrompt");
    box->setIcon(QMessageBox::Warning);
    // File names and labels come from the index, which anyone can edit: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(QString::fromStdString(message));
    // The box leaves its second line to guess, and a name that looks like markup would render.
    if (auto* line = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        // Qt creates this label when an informative text is set, so the lookup has to follow that
        // call.
        line->setTextFormat(Qt::PlainText);
        line->setOpenExternalLinks(false);
    }
    delete_ = box->addButton(RecordingTexts::deleteButton, QMessageBox::DestructiveRole);
    cancel_ = box->addButton(RecordingTexts::cancelButton, QMessageBox::RejectRole);
    // Return and Escape both land on Cancel; deleting takes a deliberate choice.
    box->setDefaultButton(static_cast<QPushButton*>(cancel_));
    box->setEscapeButton(cancel_);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // A box that has been replaced no longer matches prompt_ and must not settle its
        // successor's candidate.
        if (box == prompt_) {
            finish(box->clickedButton() == delete_);
        }
    });
    prompt_ = box;
    box->open();
}

void RecordingDeletePrompts::finish(bool confirmed) {
    // Cleared first: a delete publishes, and what observes the store may ask again.
    auto recording = std::exchange(recording_, std::nullopt);
    auto session = std::exchange(session_, std::nullopt);
    if (auto* box = prompt_.data()) {
        prompt_ = nullptr;
        // A box that reports finished is already hidden. One still showing is closed from here,
        // disconnected first so its signal does not come back into finish.
        if (box->isVisible()) {
            box->disconnect(this);
            box->close();
        }
    }
    if (!confirmed) {
        return;
    }
    // The store is held weakly: if it went away while the prompt was open, the confirmation has no
    // effect.
    auto store = store_.lock();
    if (!store) {
        return;
    }
    if (recording) {
        store->deleteRecording(*recording);
    } else if (session) {
        store->deleteSession(*session);
    }
}

}  // namespace lumetra
