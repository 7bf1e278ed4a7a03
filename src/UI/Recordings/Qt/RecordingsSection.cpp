/*
 * Draws what the recording store and the receiver hold, and turns clicks into playback, reveals
 * and delete requests. The constructor builds the fixed widgets; after that CoalescedRefresh calls
 * refresh(), which updates the strip, the banner and the list in that order. Rows are kept between
 * refreshes and matched to the store's values by identifier, so a row lives as long as its
 * recording is listed. Callbacks made for one identifier look the value up again when they run.
 * Clicks do not redraw anything themselves: the view follows once the store or the receiver
 * reports a change.
 */
#include "UI/Recordings/Qt/RecordingsSection.h"

#include "Platform/Desktop/ReduceMotionSetting.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/MultiClipPlayback.h"
#include "Recording/RecordedClipPlayback.h"
#include "Recording/RecordingStore.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/ActiveRecordingsStrip.h"
#include "UI/Recordings/Qt/PlaybackBanner.h"
#include "UI/Recordings/Qt/RecordingRows.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/RecordingLooks.h"
#include "UI/Recordings/RecordingTexts.h"
#include "UI/Recordings/RecordingsPlayback.h"
#include "UI/Recordings/RecordingsPlaybackAdapters.h"
#include "UI/Recordings/RecordingsReveal.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// The item of that identifier, while there still is one.
template <typename Items>
std::optional<typename Items::value_type> findByID(const Items& items, const UUID& id) {
    // A linear search that returns a copy of the first match. The copy stays valid when the
    // caller's action changes the store's list, and it also outlives a list that was passed as a
    // temporary.
    for (const auto& item : items) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

// The card in place of the list while the store holds no recording: the symbol, "NO CLIPS YET"
// and its line, centred on a faint rounded panel across the full width.
class EmptyState final : public QWidget {
public:
    explicit EmptyState(QWidget* parent) : QWidget(parent) {
        setObjectName("recordings.empty");
        title_ = font();
        title_.setPixelSize(9);
        title_.setWeight(QFont::Black);
        title_.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        line_ = font();
        line_.setPixelSize(9);
        // The texts are painted rather than held in labels, so the accessible name is what carries
        // them to a screen reader.
        setAccessibleName(QString(RecordingTexts::emptyTitle) + ". " +
                          RecordingTexts::emptySubtitle);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Adds up the same steps that paintEvent walks down, so a change to one needs the other.
        // With two lines of 11 pixels each: 18 + 18 + 6 + 11 + 6 + 11 + 18 = 88. Fractional font
        // heights are rounded up so that the last line is not cut.
        setFixedHeight(int(std::ceil(padding + symbolSide + spacing + lineHeight(title_) + spacing +
                                     lineHeight(line_) + padding)));
    }

    QSize sizeHint() const override {
        // Room for the subtitle plus 12 pixels on either side, as the text is drawn centred. The
        // height is the one fixed in the constructor.
        return {QFontMetrics(line_).horizontalAdvance(RecordingTexts::emptySubtitle) + 24,
                height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(panel, toQColor(RecordingLooks::faded(Theme::surface, 0.35f)));
        const QColor faint = toQColor(Theme::textFaint);
        // y is the top edge of the next item: the symbol at 18, the title at 18 + 18 + 6 = 42, and
        // the subtitle one title height and 6 pixels further down.
        double y = padding;
        ShowIcons::draw(painter, "record.circle",
                        QRectF((width() - symbolSide) / 2.0, y, symbolSide, symbolSide), faint);
        y += symbolSide + spacing;
        painter.setPen(faint);
        painter.setFont(title_);
        painter.drawText(QRectF(0, y, width(), lineHeight(title_)), Qt::AlignCenter,
                         RecordingTexts::emptyTitle);
        y += lineHeight(title_) + spacing;
        painter.setFont(line_);
        painter.drawText(QRectF(0, y, width(), lineHeight(line_)), Qt::AlignCenter,
                         RecordingTexts::emptySubtitle);
    }

private:
    static constexpr double padding = 18;
    static constexpr double symbolSide = 18;
    static constexpr double spacing = 6;

    static double lineHeight(const QFont& face) { return QFontMetricsF(face).height(); }

    QFont title_;
    QFont line_;
};

}  // namespace

// The initialisers read inputs_, not the parameter, which has been moved from by then. playback_
// refers to *storeAdapter_, so the adapter has to be declared before it: members are built in that
// order and destroyed in reverse.
RecordingsSection::RecordingsSection(Inputs inputs, Actions actions, MainQueue& queue,
                                     QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      actions_(std::move(actions)),
      queue_(queue),
      storeAdapter_(std::make_unique<StorePlaybackAdapter>(inputs_.store)),
      playback_(std::make_unique<RecordingsPlayback>(*storeAdapter_, inputs_.receiver, queue)) {
    setObjectName("recordings.section");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    controls->addStretch(1);
    folder_ = new RowButton({.padding = 0, .height = 24, .pixelSize = 10, .square = 26}, this);
    folder_->setObjectName("recordings.folder");
    folder_->setLook(RecordingLooks::revealFolder());
    connect(folder_, &QAbstractButton::clicked, this, [this] {
        // Without a revealer or a store the click does nothing.
        if (inputs_.reveal && inputs_.store) {
            inputs_.reveal->revealFolder(inputs_.store->recordingsDirectory());
        }
    });
    controls->addWidget(folder_);
    column_->addLayout(controls);

    empty_ = new EmptyState(this);
    column_->addWidget(empty_);

    auto* content = new QWidget;
    content->setObjectName("recordings.rows");
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    // The stretch stays last and takes up spare height. refreshList inserts the rows at 0, 1, 2
    // and so on, which keeps them in front of it.
    rows_->addStretch(1);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("recordings.list");
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setMaximumHeight(listMaximumHeight);
    // Has to come after setWidget, which turns the content's background filling on. With both
    // fills off, what lies behind the list shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column_->addWidget(scroll_);

    // The refresher serves later changes, so the first drawing is asked for explicitly. Its
    // callback uses nearly the whole object; refresher_ is therefore the last member, built here
    // once the widgets exist and destroyed before the others.
    refresher_ = std::make_unique<CoalescedRefresh>(queue, inputs_.observed, [this] { refresh(); });
    refresh();
}

// Defined here because the header only forward-declares the types held by unique_ptr, and
// destroying them needs their full definitions.
RecordingsSection::~RecordingsSection() = default;

void RecordingsSection::refresh() {
    if (!inputs_.store) {
        return;
    }
    // The strip goes first, since the banner's place in the column depends on whether strip_
    // exists.
    refreshStrip();
    refreshBanner();
    refreshList();
}

void RecordingsSection::refreshStrip() {
    auto active = inputs_.store->activeRecordings();
    if (active.empty()) {
        // The strip and its timer go with the last recording.
        delete strip_;
        strip_ = nullptr;
        return;
    }
    if (strip_ == nullptr) {
        strip_ = new ActiveRecordingsStrip(queue_, inputs_.now, inputs_.reduceMotion, this);
        strip_->setObjectName("recordings.strip");
        // Index 0 is the row with the folder button, so the strip goes directly below it. A banner
        // already at 1 moves to 2.
        column_->insertWidget(1, strip_);
        strip_->show();
    }
    strip_->setRecordings(active);
}

void RecordingsSection::refreshBanner() {
    const auto& session = inputs_.store->activeSessionPlayback();
    const auto& clip = inputs_.store->activePlayback();
    const bool wantsSession = session != nullptr;
    // The banner is dropped when nothing plays, and also when playback changes between a single
    // clip and a session, because the two use different widget classes. If the store reports both,
    // the session wins.
    if ((!session && !clip) || (banner_ != nullptr && bannerIsSession_ != wantsSession)) {
        delete banner_;
        banner_ = nullptr;
    }
    if (!session && !clip) {
        return;
    }
    if (banner_ == nullptr) {
        // Holds the store weakly, so the banner does not keep it alive and its button does nothing
        // once the store is gone.
        auto stop = [weak = std::weak_ptr<RecordingStore>(inputs_.store)] {
            if (auto store = weak.lock()) {
                store->stopPlayback();
            }
        };
        if (wantsSession) {
            banner_ = new SessionPlaybackBanner(stop, this);
        } else {
            banner_ = new PlaybackBanner(stop, this);
        }
        banner_->setObjectName("recordings.banner");
        bannerIsSession_ = wantsSession;
        // Below the strip if there is one, otherwise directly below the folder button.
        column_->insertWidget(strip_ != nullptr ? 2 : 1, banner_);
        banner_->show();
    }
    if (wantsSession) {
        // The cast is valid because bannerIsSession_ matches wantsSession here: a banner of the
        // other kind was deleted and replaced above.
        static_cast<SessionPlaybackBanner*>(banner_)->setSession(session->members().size(),
                                                                 session->label());
    } else {
        // clip is set on this path: there is no session, and the case with neither has returned.
        banner_->setLabel(clip->recording().displayLabel);
    }
}

void RecordingsSection::refreshList() {
    const auto& store = *inputs_.store;
    const bool hasRecordings = !store.recordings().empty();
    empty_->setVisible(!hasRecordings);
    scroll_->setVisible(hasRecordings);

    const auto& session = store.activeSessionPlayback();
    const auto& clip = store.activePlayback();
    // Stays empty unless a session plays. Otherwise it is chosen from the members' clip and camera
    // identities and the receiver's current camera, if a source for that was supplied.
    std::optional<UUID> activeClip;
    if (session) {
        std::vector<std::pair<UUID, std::string>> members;
        for (const auto& member : session->members()) {
            members.emplace_back(member.recording.id, member.identity);
        }
        activeClip = RecordingTexts::activeClipID(
            members, inputs_.activeCameraIdentity ? inputs_.activeCameraIdentity() : std::nullopt);
    }

    // Views still in use move from groupViews_ to groups, and what remains in groupViews_ has no
    // value in the store any more. With views for A and B and a store holding A and C, A is
    // reused, C is built and B is left over. The standalone rows below work the same way with
    // rowViews_.
    std::vector<QWidget*> order;
    std::map<UUID, SessionGroupView*> groups;
    for (const auto& group : store.sessionGroups()) {
        auto found = groupViews_.find(group.id);
        SessionGroupView* view = nullptr;
        if (found != groupViews_.end()) {
            view = found->second;
            groupViews_.erase(found);
        } else {
            const UUID id = group.id;
            // The actions find the group by its identifier when they run: the view outlives
            // the values it was made with.
            auto current = [this, id] { return findByID(inputs_.store->sessionGroups(), id); };
            SessionGroupView::Actions groupActions;
            groupActions.onActivate = [this](const Recording& recording) {
                playback_->activateSessionClip(recording);
            };
            groupActions.onPlay = [this, current] {
                if (auto group = current()) {
                    playback_->playSession(*group);
                }
            };
            groupActions.onShow = [this](const Recording& recording) { reveal(recording); };
            groupActions.onDelete = [this](const Recording& recording) {
                if (actions_.onDelete) {
                    actions_.onDelete(recording);
                }
            };
            groupActions.onDeleteSession = [this, current] {
                if (auto group = current(); group && actions_.onDeleteSession) {
                    actions_.onDeleteSession(*group);
                }
            };
            // Made without a parent; inserting it into rows_ further down hands it to the list's
            // content widget.
            view = new SessionGroupView(std::move(groupActions));
        }
        const bool isPlaying = session && session->sessionID() == group.id;
        // Runs for reused and new views alike, so a changed label or playing state reaches an
        // existing view without rebuilding it.
        view->setValues(group, isPlaying, activeClip);
        groups.emplace(group.id, view);
        order.push_back(view);
    }
    std::map<UUID, RecordingRow*> rows;
    for (const auto& recording : store.standaloneRecordings()) {
        auto found = rowViews_.find(recording.id);
        RecordingRow* row = nullptr;
        if (found != rowViews_.end()) {
            row = found->second;
            rowViews_.erase(found);
        } else {
            const UUID id = recording.id;
            // Looks in the full list of recordings, not just the standalone ones. If the recording
            // is gone by the time of the click, the result is empty and the action does nothing.
            auto current = [this, id] { return findByID(inputs_.store->recordings(), id); };
            RecordingRow::Actions rowActions;
            rowActions.onPlay = [this, current] {
                if (auto recording = current()) {
                    playback_->play(*recording);
                }
            };
            rowActions.onShow = [this, current] {
                if (auto recording = current()) {
                    reveal(*recording);
                }
            };
            rowActions.onDelete = [this, current] {
                if (auto recording = current(); recording && actions_.onDelete) {
                    actions_.onDelete(*recording);
                }
            };
            row = new RecordingRow(std::move(rowActions));
        }
        row->setValues(recording, clip && clip->recording().id == recording.id);
        rows.emplace(recording.id, row);
        order.push_back(row);
    }
    // What is left was deleted. Later, not now: a row's own menu may be what deleted it.
    for (auto& [id, view] : groupViews_) {
        // Hidden at once, so that it takes no space in the height measured below although it still
        // exists until the event loop deletes it.
        view->hide();
        view->deleteLater();
    }
    for (auto& [id, row] : rowViews_) {
        row->hide();
        row->deleteLater();
    }
    groupViews_ = std::move(groups);
    rowViews_ = std::move(rows);

    // Compares widget pointers, so new texts or a new playing state alone leave the layout
    // untouched. A row added, removed or moved causes one pass over the whole list. Going from [A,
    // B] to [C, A] puts C at 0 and A at 1, with the hidden B behind them.
    if (order != order_) {
        ++reorders_;
        for (std::size_t i = 0; i < order.size(); ++i) {
            rows_->insertWidget(int(i), order[i]);
            // A layout ignores a widget that has not been shown, so a new row has to be shown
            // before the height is measured.
            order[i]->show();
        }
        order_ = std::move(order);
    }
    // As high as its rows, up to the limit, then it scrolls.
    rows_->activate();
    const int content = scroll_->widget()->sizeHint().height();
    scroll_->setFixedHeight(std::min(content, listMaximumHeight));
}

void RecordingsSection::reveal(const Recording& recording) {
    if (inputs_.reveal && inputs_.store) {
        inputs_.reveal->revealClip(inputs_.store->fileURL(recording),
                                   inputs_.store->recordingsDirectory());
    }
}

std::vector<SessionGroupView*> RecordingsSection::sessionGroups() const {
    std::vector<SessionGroupView*> result;
    // order_ mixes both kinds of row in display order, and the cast yields null for the other
    // kind.
    for (auto* widget : order_) {
        if (auto* group = qobject_cast<SessionGroupView*>(widget)) {
            result.push_back(group);
        }
    }
    return result;
}

std::vector<RecordingRow*> RecordingsSection::recordingRows() const {
    std::vector<RecordingRow*> result;
    for (auto* widget : order_) {
        if (auto* row = qobject_cast<RecordingRow*>(widget)) {
            result.push_back(row);
        }
    }
    return result;
}

RecordingsSection::Inputs RecordingsSection::applicationInputs(
    std::shared_ptr<RecordingStore> store, std::shared_ptr<RoomReceiver> receiver,
    MainQueue& queue) {
    RecordingsSection::Inputs inputs;
    // Both raw pointers are taken before store and receiver are moved from below; afterwards they
    // would be null. They own nothing.
    inputs.observed = {store.get(), receiver.get()};
    inputs.store = std::move(store);
    // Also has to precede the move of receiver. The weak pointer lets the receiver go away, after
    // which there is no active camera.
    inputs.activeCameraIdentity = [weak = std::weak_ptr(receiver)] {
        auto strong = weak.lock();
        return strong ? strong->activeCameraIdentity() : std::nullopt;
    };
    inputs.receiver = std::make_shared<LocalReceiverPlaybackAdapter>(std::move(receiver));
    inputs.reveal = RecordingsReveal::make(queue, [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    // Asked at the time of the call, so a changed setting is seen without building the section
    // again.
    inputs.reduceMotion = [] { return ReduceMotionSetting::shared().isOn(); };
    inputs.now = systemWallClock();
    return inputs;
}

}  // namespace lumetra
