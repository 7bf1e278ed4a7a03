#pragma once

#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"
#include "UI/Recordings/Qt/RowPanel.h"

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace lumetra {

class RowButton;

// "TRUNCATED" in an outlined capsule with its tooltip, for a clip whose recording was cut
// short; takes no space otherwise. Main thread.
class TruncatedChip final : public QWidget {
    Q_OBJECT
public:
    explicit TruncatedChip(QWidget* parent = nullptr);
    void setRecording(const Recording& recording);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One recording of no session: title and subtitle, the truncated chip, PLAY or STOP CLIP, and a
// context menu (Play or Stop, Show in File Manager, Delete). A value view: setValues redraws
// only what changed. Main thread.
class RecordingRow final : public RowPanel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onPlay;
        std::function<void()> onShow;
        std::function<void()> onDelete;
    };
    RecordingRow(Actions actions, QWidget* parent = nullptr);

    // Returns whether anything changed.
    bool setValues(const Recording& recording, bool isPlaying);
    RowButton* playButton() const { return play_; }
    const PlainLine* titleLine() const { return title_; }
    const PlainLine* subtitleLine() const { return subtitle_; }
    bool isPlaying() const { return isPlaying_; }
    // The context menu, owned by the caller.
    QMenu* makeMenu(QWidget* parent) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Actions actions_;
    std::optional<Recording> recording_;
    bool isPlaying_ = false;
    PlainLine* title_;
    PlainLine* subtitle_;
    TruncatedChip* chip_;
    RowButton* play_;
};

// One clip of a session: its label, the truncated chip, duration and size, TAKE or LIVE while
// its session plays, and a context menu (Show in File Manager, Delete). Main thread.
class SessionClipRow final : public RowPanel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onActivate;
        std::function<void()> onShow;
        std::function<void()> onDelete;
    };
    SessionClipRow(Actions actions, QWidget* parent = nullptr);

    bool setValues(const Recording& recording, bool isActive, bool canActivate);
    RowButton* takeButton() const { return take_; }
    const PlainLine* labelLine() const { return label_; }
    QMenu* makeMenu(QWidget* parent) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Actions actions_;
    std::optional<std::tuple<Recording, bool, bool>> values_;
    PlainLine* label_;
    TruncatedChip* chip_;
    PlainLine* meta_;
    RowButton* take_;
};

// One recording session: its header ("SESSION · n CLIPS", the label, PLAY SESSION or STOP
// SESSION, delete) and a row per clip; a context menu with Delete Session. Main thread.
class SessionGroupView final : public RowPanel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const Recording&)> onActivate;
        std::function<void()> onPlay;
        std::function<void(const Recording&)> onShow;
        std::function<void(const Recording&)> onDelete;
        std::function<void()> onDeleteSession;
    };
    SessionGroupView(Actions actions, QWidget* parent = nullptr);

    bool setValues(const RecordingSessionGroup& group, bool isPlaying,
                   const std::optional<UUID>& activeClipID);
    RowButton* playButton() const { return play_; }
    RowButton* deleteButton() const { return delete_; }
    const PlainLine* headerLine() const { return header_; }
    const PlainLine* labelLine() const { return label_; }
    const std::vector<SessionClipRow*>& clipRows() const { return rows_; }
    QMenu* makeMenu(QWidget* parent) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Actions actions_;
    std::optional<std::tuple<RecordingSessionGroup, bool, std::optional<UUID>>> values_;
    PlainLine* header_;
    PlainLine* label_;
    RowButton* play_;
    RowButton* delete_;
    QWidget* clips_;
    std::vector<SessionClipRow*> rows_;
};

}  // namespace lumetra
