#pragma once

#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>

class QAbstractButton;
class QWidget;

namespace lumetra {

class RecordingStore;

// The two confirmations of a delete, "Delete recording?" and "Delete session?", each a window
// modal alert over the host with Delete (destructive) and Cancel. A prompt is open exactly while
// its candidate is set; Delete deletes the candidate through the store, and any way of closing
// clears it. Asking again while one is open replaces it. Main thread.
class RecordingDeletePrompts final : public QObject {
    Q_OBJECT
public:
    RecordingDeletePrompts(std::weak_ptr<RecordingStore> store, QWidget* host);
    ~RecordingDeletePrompts() override;

    void askToDelete(const Recording& recording);
    void askToDeleteSession(const RecordingSessionGroup& group);
    // Closes an open prompt as a Cancel.
    void dismiss() { finish(false); }

    // The open prompt and its Delete button; none while closed.
    QMessageBox* prompt() const { return prompt_; }
    QAbstractButton* deleteButton() const;
    QAbstractButton* cancelButton() const;
    const std::optional<Recording>& recordingCandidate() const { return recording_; }
    const std::optional<RecordingSessionGroup>& sessionCandidate() const { return session_; }

private:
    void open(const char* title, const std::string& message);
    void finish(bool confirmed);

    std::weak_ptr<RecordingStore> store_;
    QWidget* host_;
    QPointer<QMessageBox> prompt_;
    QAbstractButton* delete_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    std::optional<Recording> recording_;
    std::optional<RecordingSessionGroup> session_;
};

}  // namespace lumetra
