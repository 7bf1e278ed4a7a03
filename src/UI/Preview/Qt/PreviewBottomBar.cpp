/*
 * Keeps a column of rows in step with playback and recording. The tray is made once, while
 * refresh() creates or deletes the scrubber and the audio chip when their condition changes. Both
 * are held by QPointer, so deleting a row also clears the pointer that the next refresh() tests.
 */
#include "UI/Preview/Qt/PreviewBottomBar.h"

#include "Recording/PreviewPlayback.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Preview/Qt/PlaybackScrubber.h"

#include <QVBoxLayout>

namespace lumetra {

PreviewBottomBar::PreviewBottomBar(Inputs inputs, MainQueue& queue, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), queue_(queue) {
    setObjectName("preview.bottomBar");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(rowSpacing);
    column_->setAlignment(Qt::AlignBottom);
    if (inputs_.makeTray) {
        // The tray goes in first; later rows are inserted ahead of it and so stay above it.
        tray_ = inputs_.makeTray(this);
        column_->addWidget(tray_);
    }
    refresh_ = std::make_unique<CoalescedRefresh>(queue, inputs_.observed, [this] { refresh(); });
    refresh();
}

PreviewBottomBar::~PreviewBottomBar() = default;

void PreviewBottomBar::refresh() {
    bool changed = false;
    const bool plays = inputs_.playback && inputs_.playback->isActive();
    if (plays && !scrubber_) {
        // Each playback starts with no drag under way.
        scrubber_ = new PlaybackScrubber(*inputs_.playback, queue_, inputs_.observed, this);
        column_->insertWidget(0, scrubber_, 0, Qt::AlignLeft);
        scrubber_->show();
        changed = true;
    } else if (!plays && scrubber_) {
        delete scrubber_;
        changed = true;
    }
    // An unset callback counts as false.
    const bool recording = inputs_.isRecordingOutput && inputs_.isRecordingOutput();
    const bool hasTrack = inputs_.outputHasAudioTrack && inputs_.outputHasAudioTrack();
    if (recording && inputs_.audio && !audio_) {
        audio_ = new AudioHUDChip(*inputs_.audio, hasTrack, queue_, this);
        // Under the scrubber, centred across the bar.
        column_->insertWidget(scrubber_ ? 1 : 0, audio_, 0, Qt::AlignHCenter);
        audio_->show();
        changed = true;
    } else if (!recording && audio_) {
        delete audio_;
        changed = true;
    } else if (audio_) {
        // A chip that stays is updated in place, so it isn't rebuilt when the track comes or goes.
        audio_->setHasAudioTrack(hasTrack);
    }
    if (changed) {
        // Resized before the signal, so the host places the bar by its new size.
        adjustSize();
        Q_EMIT rowsChanged();
    }
}

}  // namespace lumetra
