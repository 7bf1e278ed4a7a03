// The recordings section with the library card's delete confirmations over a real store and
// receiver, on the manual main queue and a virtual wall clock.
#include "UI/Recordings/Qt/RecordingsSection.h"

#include "Platform/Desktop/FileManagerReveal.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/RecordingStoreTesting.h"
#include "Recording/SessionTelemetryRecorder.h"
#include "TestSupport/FakeFileManager.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"
#include "UI/Recordings/Qt/ActiveRecordingsStrip.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"
#include "UI/Recordings/Qt/RecordingRows.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/RecordingTexts.h"
#include "UI/Recordings/RecordingsPlaybackAdapters.h"
#include "UI/Recordings/RecordingsReveal.h"
#include "helpers/ChildRecordingStore.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Triggers the entry with this text and deletes the menu. The menu should have no parent, so that
// it outlives a row that the action may remove. A text that isn't found triggers nothing, and the
// caller's next check has to notice.
void triggerMenuItem(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
        }
    }
    delete menu;
}

// Rows go into a real store, whose changes reach the section through the manual queue. A test
// therefore changes something, runs the queue and then looks at the views. The wall clock is a
// separate value that tests move by hand.
class RecordingsSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        fs::create_directories(folder);
        store = makeManualQueueRecordingStore(folder, queue, eventLog);
        // The store and the section read the same clock, so start times and elapsed times agree.
        store->clock = [this] { return now; };
        // Reports 100 GiB free, so that starting a recording doesn't depend on the disk of the
        // machine. The shift is done in 64 bits because the result doesn't fit in 32.
        store->availableCapacity = [](const fs::path&) {
            return std::optional<std::int64_t>(std::int64_t(100) << 30);
        };
        // A bus where nothing answers: every reveal falls back to the opener.
        makeCard("unix:path=" + (dir / "no-bus").string());
    }

    // Builds the card and everything on it, and may be called again to use another bus. The store
    // and receiver stay, while the reveal helper, the section and the prompts are made anew.
    void makeCard(const std::string& busAddress) {
        // Destroys the old section and prompts first. Their plain pointers are stale from here
        // until they are set again below.
        card.reset();
        RecordingsSection::Inputs inputs;
        inputs.store = store;
        inputs.receiver = std::make_shared<LocalReceiverPlaybackAdapter>(receiver);
        inputs.activeCameraIdentity = [this] { return receiver->activeCameraIdentity(); };
        // The objects whose changes make the section look again.
        inputs.observed = {store.get(), receiver.get()};
        // The opener notes the folder instead of opening a window, so tests can tell a fallback
        // from an answer on the bus.
        reveal = RecordingsReveal::make(
            *queue, [this](const fs::path& folder) { opened.push_back(folder); }, busAddress);
        inputs.reveal = reveal;
        inputs.reduceMotion = [] { return true; };
        inputs.now = [this] { return now; };
        // Hosted as the library card hosts it: its deletes ask the two confirmations.
        card = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(card.get());
        // The card is the parent and owns the prompts.
        prompts_ = new RecordingDeletePrompts(store, card.get());
        RecordingsSection::Actions actions;
        // prompts_ is read when the callback runs, so it is the object of the current card.
        actions.onDelete = [this](const Recording& recording) { prompts_->askToDelete(recording); };
        actions.onDeleteSession = [this](const RecordingSessionGroup& group) {
            prompts_->askToDeleteSession(group);
        };
        section_ = new RecordingsSection(std::move(inputs), std::move(actions), *queue);
        // Adding the section to the layout makes the card its parent, and so its owner.
        column->addWidget(section_);
        card->resize(380, 640);
        // Without this, no isVisible() check on a child could be true.
        card->show();
    }

    void TearDown() override {
        // The views go first, so nothing is redrawn while the store finishes its work.
        card.reset();
        settle();
    }

    RecordingsSection& section() { return *section_; }
    RecordingDeletePrompts& prompts() { return *prompts_; }

    // A row of the catalogue with a file behind it, started minutesAgo before now.
    Recording clip(std::string label, std::optional<UUID> session = {}, int minutesAgo = 0) {
        Recording r;
        r.id = UUID::random();
        // The label "Output" selects the program output and any other label a camera. It is read
        // here, before the next statement moves it away.
        r.target =
            label == "Output" ? RecordingTarget::output() : RecordingTarget::camera("cam-" + label);
        r.displayLabel = std::move(label);
        // Named by id, so two clips with the same label never share a file.
        r.fileName = r.id.string() + ".mp4";
        r.startedAt = now - minutes(minutesAgo);
        r.durationSeconds = 12;
        r.width = 1280;
        r.height = 720;
        r.sizeBytes = 4096;
        r.sessionID = session;
        // A clip has an offset exactly when it has a session.
        r.sessionOffsetSeconds = session ? std::optional<double>(0) : std::nullopt;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the row is used.
        std::ofstream(folder / r.fileName) << "clip";
        return r;
    }
    // Puts the row in the store without recording anything, then runs the queue so that the
    // section has caught up on return.
    void add(const Recording& row) {
        RecordingStoreTesting::addRow(*store, row);
        queue->runUntilIdle();
    }
    std::vector<QString> rowTitles() {
        std::vector<QString> titles;
        for (auto* row : section().recordingRows()) {
            titles.push_back(row->titleLine()->text());
        }
        return titles;
    }
    // Runs the main queue until no writer is finishing, bounded in real time for their threads.
    void settle() {
        // Taken from the steady clock, since the virtual one stands still while the loop waits.
        // After ten seconds the loop gives up without failing the test.
        const auto deadline = steady_clock::now() + 10s;
        while (!RecordingStoreTesting::finishing(*store).empty() &&
               steady_clock::now() < deadline) {
            queue->runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        // Once more for whatever the last writer posted. The index and telemetry writes are then
        // flushed while the temporary folder still exists.
        queue->runUntilIdle();
        store->flushIndexWrites();
        SessionTelemetryRecorder::flushAll();
    }

    // Declared first and so destroyed last, after the store that writes into it.
    testing::TempDir dir;
    fs::path folder = dir / "Lumetra";
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(100.0);
    EventLog eventLog;
    WallClockTime now = sys_days{2026y / 1 / 2} + 9h;
    std::shared_ptr<RecordingStore> store;
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);
    std::shared_ptr<RecordingsReveal> reveal;
    std::vector<fs::path> opened;
    std::unique_ptr<QWidget> card;
    // Owned by the card, as are the prompts. Neither is to be deleted here.
    RecordingsSection* section_ = nullptr;
    RecordingDeletePrompts* prompts_ = nullptr;
};

TEST_F(RecordingsSectionTest, EmptyUntilTheFirstClipThenSessionsFirstAndEachRowKept) {
    EXPECT_TRUE(section().emptyState()->isVisible());
    EXPECT_FALSE(section().list()->isVisible());
    // The strip and the banner don't exist, rather than being hidden, while there is nothing for
    // them to show.
    EXPECT_EQ(section().strip(), nullptr);
    EXPECT_EQ(section().banner(), nullptr);
    EXPECT_EQ(section().folderButton()->toolTip(), RecordingTexts::revealFolderHelp);

    const UUID session = UUID::random();
    // Added oldest first, so the list has to sort them itself. The session is 20 minutes old and
    // still comes before the loose clip of 10 minutes.
    add(clip("a", {}, 30));
    add(clip("Output", session, 20));
    add(clip("Cam 1", session, 20));
    add(clip("<b>x</b>", {}, 10));
    EXPECT_FALSE(section().emptyState()->isVisible());
    EXPECT_TRUE(section().list()->isVisible());
    ASSERT_EQ(section().sessionGroups().size(), 1u);
    auto* group = section().sessionGroups()[0];
    EXPECT_EQ(group->headerLine()->text(), "SESSION \u00B7 2 CLIPS");
    EXPECT_TRUE(group->labelLine()->text().startsWith("Session \u00B7 "));
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"<b>x</b>", "a"}))
        << "the clips of no session after it, newest first, labels as typed";
    auto* list = section().list()->widget();
    EXPECT_LT(list->layout()->indexOf(group),
              list->layout()->indexOf(section().recordingRows()[0]));

    // A new clip adds its row; the others stay the same views.
    auto* kept = section().recordingRows()[1];
    const int reorders = section().reorderCount();
    add(clip("b"));
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"b", "<b>x</b>", "a"}));
    EXPECT_EQ(section().recordingRows()[2], kept);
    EXPECT_EQ(section().sessionGroups()[0], group);
    // One new row costs exactly one new layout.
    EXPECT_EQ(section().reorderCount(), reorders + 1);
    // A change of nothing the list shows lays nothing out again.
    receiver->registerPlaybackIdentity("clip:other", "Other", false);
    queue->runUntilIdle();
    EXPECT_EQ(section().reorderCount(), reorders + 1);
    EXPECT_LE(section().list()->height(), RecordingsSection::listMaximumHeight);

    // The last delete brings the empty state back.
    for (const auto& row : std::vector<Recording>(store->recordings())) {
        // The loop walks a copy, because each delete changes the store's own list.
        store->deleteRecording(row);
    }
    queue->runUntilIdle();
    EXPECT_TRUE(section().emptyState()->isVisible());
    EXPECT_FALSE(section().list()->isVisible());
    EXPECT_TRUE(section().recordingRows().empty());
    EXPECT_TRUE(section().sessionGroups().empty());
}

TEST_F(RecordingsSectionTest, TheListScrollsPastItsHeightLimit) {
    for (int i = 0; i < 30; ++i) {
        add(clip("cam " + std::to_string(i)));
    }
    // Thirty rows need more than the limit, so the list stops at it and the content inside stays
    // taller, which leaves the rest to scrolling.
    EXPECT_EQ(section().list()->height(), RecordingsSection::listMaximumHeight);
    EXPECT_GT(section().list()->widget()->sizeHint().height(),
              RecordingsSection::listMaximumHeight);
}

TEST_F(RecordingsSectionTest, ADeleteAsksFirstCancelKeepsTheClipAndDeleteRemovesFileAndRow) {
    auto row = clip("Stage left");
    // A name that looks like markup is shown as it is.
    row.fileName = "<img src=x>.mp4";
    // clip() wrote a file under the old name, so the new name needs its own for the delete to
    // remove.
    std::ofstream(folder / row.fileName) << "clip";
    add(row);
    ASSERT_EQ(section().recordingRows().size(), 1u);
    triggerMenuItem(section().recordingRows()[0]->makeMenu(nullptr), "Delete");
    ASSERT_NE(prompts().prompt(), nullptr);
    EXPECT_TRUE(prompts().prompt()->isVisible());
    EXPECT_EQ(prompts().prompt()->text(), "Delete recording?");
    EXPECT_EQ(prompts().prompt()->textFormat(), Qt::PlainText);
    // The object name that QMessageBox gives its informative label. The box's textFormat() speaks
    // for the main text, so the label that carries the file name is checked itself.
    auto* line = prompts().prompt()->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(prompts().prompt()->informativeText().toStdString(),
              "Removes " + row.fileName + " from disk. This can't be undone.");
    // The prompt remembers the whole recording it asks about, and forgets it on either answer.
    EXPECT_EQ(prompts().recordingCandidate(), row);

    prompts().cancelButton()->click();
    queue->runUntilIdle();
    // The queue has run by now, and the accessor gives null once the prompt is closed.
    EXPECT_EQ(prompts().prompt(), nullptr);
    EXPECT_FALSE(prompts().recordingCandidate());
    EXPECT_TRUE(fs::exists(folder / row.fileName)) << "Cancel deletes nothing";
    EXPECT_EQ(section().recordingRows().size(), 1u);

    // Asked again, the prompt opens again; Delete removes the file and the row.
    triggerMenuItem(section().recordingRows()[0]->makeMenu(nullptr), "Delete");
    ASSERT_NE(prompts().deleteButton(), nullptr);
    prompts().deleteButton()->click();
    queue->runUntilIdle();
    EXPECT_FALSE(fs::exists(folder / row.fileName));
    EXPECT_TRUE(store->recordings().empty());
    EXPECT_TRUE(section().recordingRows().empty());
    EXPECT_FALSE(prompts().recordingCandidate());
}

TEST_F(RecordingsSectionTest, DeletingASessionRemovesItsClipsAndBothTelemetryFiles) {
    const UUID session = UUID::random();
    const auto output = clip("Output", session, 5);
    const auto camera = clip("Cam 1", session, 5);
    const auto other = clip("Solo");
    add(output);
    add(camera);
    add(other);
    // The start of the session, five minutes before 09:00, so 08-55-00, followed by the first
    // eight characters of its id. A stem that differs would leave the two files behind.
    const std::string stem = "2026-01-02_08-55-00_session-" + session.string().substr(0, 8);
    // Written by hand, as no session was really recorded.
    std::ofstream(folder / (stem + "_report.json")) << "{}";
    std::ofstream(folder / (stem + "_perf.jsonl")) << "{}\n";
    ASSERT_EQ(section().sessionGroups().size(), 1u);

    // A clip of the session alone asks for that clip.
    auto* group = section().sessionGroups()[0];
    ASSERT_EQ(group->clipRows().size(), 2u);
    triggerMenuItem(group->clipRows()[0]->makeMenu(nullptr), "Delete");
    EXPECT_EQ(prompts().prompt()->text(), "Delete recording?");
    prompts().cancelButton()->click();

    // Asked straight after Cancel, without running the queue: the clip's prompt must not stand in
    // the way of the session's.
    group->deleteButton()->click();
    ASSERT_NE(prompts().prompt(), nullptr);
    EXPECT_EQ(prompts().prompt()->text(), "Delete session?");
    // Read while the session still exists; after the delete there is no group to take it from.
    const auto label = store->sessionGroups()[0].label;
    EXPECT_EQ(prompts().prompt()->informativeText().toStdString(),
              "Removes all 2 clips of " + label + " from disk. This can't be undone.");
    EXPECT_TRUE(fs::exists(folder / output.fileName)) << "nothing goes before Delete";
    prompts().deleteButton()->click();
    queue->runUntilIdle();
    SessionTelemetryRecorder::flushAll();
    EXPECT_FALSE(fs::exists(folder / output.fileName));
    EXPECT_FALSE(fs::exists(folder / camera.fileName));
    EXPECT_FALSE(fs::exists(folder / (stem + "_report.json")));
    EXPECT_FALSE(fs::exists(folder / (stem + "_perf.jsonl")));
    // The loose clip is the control: a delete that reached too far would take it as well.
    EXPECT_TRUE(fs::exists(folder / other.fileName));
    EXPECT_TRUE(section().sessionGroups().empty());
    EXPECT_EQ(rowTitles(), std::vector<QString>{"Solo"});
}

TEST_F(RecordingsSectionTest, TheStripShowsWhatRecordsInOrderAboveTheEmptyStateAndGoesWithIt) {
    // Given as b, A, c with the output on, so the order expected below has to come from sorting.
    ASSERT_TRUE(
        store->startRecordingSession({{"cam-b", "b"}, {"cam-a", "A"}, {"cam-c", "c"}}, true, {}));
    queue->runUntilIdle();
    auto* strip = section().strip();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(section().emptyState()->isVisible()) << "no clip is finished yet";
    std::vector<QString> order;
    for (const auto& [kind, label, elapsed] : strip->chipTexts()) {
        // The first letter is enough to tell the cameras apart. The output has an empty label,
        // hence the two spaces in "OUTPUT  0s".
        order.push_back(kind + " " + label.left(1) + " " + elapsed);
    }
    EXPECT_EQ(order,
              (std::vector<QString>{"OUTPUT  0s", "CAMERA A 0s", "CAMERA b 0s", "CAMERA c 0s"}));
    // The clock jumps 4503 s while the queue moves by one. A single tick must then read 75:03,
    // which shows that the time comes from the clock and not from counted ticks.
    now += 4503s;
    queue->advance(1);
    EXPECT_EQ(strip->chipTexts()[0][2], "75:03");
    EXPECT_TRUE(strip->isTicking());

    store->stopAll();
    queue->runUntilIdle();
    // The accessor gives null now, so the pointer taken above must not be used any more.
    EXPECT_EQ(section().strip(), nullptr) << "the strip and its timer go with the last one";
}

TEST_F(RecordingsSectionTest, RevealsFallBackToTheFolderAndARefusedNameRevealsNothing) {
    section().folderButton()->click();
    // The reveal finishes its work first, and the queue then runs what it posted. The same two
    // steps follow each reveal below.
    reveal->drain();
    queue->runUntilIdle();
    EXPECT_EQ(opened, std::vector<fs::path>{folder});

    add(clip("Cam 1"));
    triggerMenuItem(section().recordingRows()[0]->makeMenu(nullptr), RecordingTexts::revealClip);
    reveal->drain();
    queue->runUntilIdle();
    // With no file manager to select the clip, its reveal opens the folder that holds it.
    EXPECT_EQ(opened, (std::vector<fs::path>{folder, folder}));

    auto refused = clip("Escape");
    // Joined to the folder, this name would lead out of it. The reveal is refused and doesn't even
    // fall back, so the count stays at two.
    refused.fileName = "../outside.mp4";
    add(refused);
    triggerMenuItem(section().recordingRows()[0]->makeMenu(nullptr), RecordingTexts::revealClip);
    reveal->drain();
    queue->runUntilIdle();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(RecordingsSectionTest, TheFileManagerShowsTheFolderOrTheClipSelected) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    testing::FakeFileManager manager(bus);
    ASSERT_TRUE(manager.ready());
    // Replaces the card from SetUp, whose bus has nobody on it. The fake is ready on the private
    // bus before the new card is made.
    makeCard(bus.address());
    const auto row = clip("Cam 1");
    add(row);
    section().folderButton()->click();
    triggerMenuItem(section().recordingRows()[0]->makeMenu(nullptr), RecordingTexts::revealClip);
    reveal->drain();
    queue->runUntilIdle();
    // The folder button passes the folder itself and the clip's menu passes its file, in the order
    // they were clicked.
    EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{
                                   {FileManagerReveal::fileURI(folder)},
                                   {FileManagerReveal::fileURI(folder / row.fileName)}}));
    // The bus answered, so the fallback was never used.
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace lumetra
