#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/UUID.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSessionGroup.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace lumetra {

class ActiveRecordingsStrip;
class CoalescedRefresh;
class RoomReceiver;
class MainQueue;
class ObservableObject;
class PlaybackBanner;
class PlaybackReceiver;
class RecordingRow;
class RecordingStore;
class RecordingsPlayback;
class RecordingsReveal;
class RowButton;
class SessionGroupView;
class StorePlaybackAdapter;

// The recordings of the library card: the folder button, the recordings in progress, the
// banner of what plays back, and the clips (sessions first, newest first, then the clips of no
// session), or the empty state while there is none. It keeps nothing of its own: it reads the
// store and the receiver again once per turn of the main queue after either changes, plays and
// reveals clips itself, and hands every delete to its owner. Main thread.
class RecordingsSection final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<RecordingStore> store;
        // The receiver as the playback sees it.
        std::shared_ptr<PlaybackReceiver> receiver;
        // The receiver's program camera.
        std::function<std::optional<std::string>()> activeCameraIdentity;
        // The store and the receiver, redrawn on.
        std::vector<ObservableObject*> observed;
        std::shared_ptr<RecordingsReveal> reveal;
        std::function<bool()> reduceMotion;
        WallClock now;
    };
    struct Actions {
        std::function<void(const Recording&)> onDelete;
        std::function<void(const RecordingSessionGroup&)> onDeleteSession;
    };

    static constexpr int listMaximumHeight = 360;

    RecordingsSection(Inputs inputs, Actions actions, MainQueue& queue, QWidget* parent = nullptr);
    // Over the application's store and receiver: reveals through the file manager, else the
    // desktop's opener of the folder; the dots follow the reduced-motion setting.
    static Inputs applicationInputs(std::shared_ptr<RecordingStore> store,
                                    std::shared_ptr<RoomReceiver> receiver, MainQueue& queue);
    ~RecordingsSection() override;

    // Reads the store and the receiver and redraws what changed (the refresh's work).
    void refresh();

    RowButton* folderButton() const { return folder_; }
    // None while nothing records.
    ActiveRecordingsStrip* strip() const { return strip_; }
    // None while nothing plays back.
    PlaybackBanner* banner() const { return banner_; }
    QWidget* emptyState() const { return empty_; }
    QScrollArea* list() const { return scroll_; }
    // In display order.
    std::vector<SessionGroupView*> sessionGroups() const;
    std::vector<RecordingRow*> recordingRows() const;
    // How often the list's rows were laid out again (tests).
    int reorderCount() const { return reorders_; }

private:
    void refreshStrip();
    void refreshBanner();
    void refreshList();
    void reveal(const Recording& recording);

    Inputs inputs_;
    Actions actions_;
    MainQueue& queue_;
    std::unique_ptr<StorePlaybackAdapter> storeAdapter_;
    std::unique_ptr<RecordingsPlayback> playback_;
    QVBoxLayout* column_;
    RowButton* folder_;
    ActiveRecordingsStrip* strip_ = nullptr;
    PlaybackBanner* banner_ = nullptr;
    bool bannerIsSession_ = false;
    QWidget* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_;
    std::map<UUID, SessionGroupView*> groupViews_;
    std::map<UUID, RecordingRow*> rowViews_;
    std::vector<QWidget*> order_;
    int reorders_ = 0;
    std::unique_ptr<CoalescedRefresh> refresher_;
};

}  // namespace lumetra
