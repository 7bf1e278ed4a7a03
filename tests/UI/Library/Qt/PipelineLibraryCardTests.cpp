// The library card over a real pipeline, template store, media folder and recordings index.
#include "Library/MediaStore.h"
#include "Library/TemplateStore.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Text/UUID.h"
#include "Program/FrameComposer.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/RecordingSessionGroup.h"
#include "Recording/RecordingStoreTesting.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/Qt/LayoutFaults.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TestReceiver.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/Qt/BrowserParts.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Controls/Qt/TunablePanel.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Library/LibraryCardModel.h"
#include "UI/Library/Qt/CompactLibraries.h"
#include "UI/Library/Qt/LibrarySectionPicker.h"
#include "UI/Library/Qt/MediaFolderChips.h"
#include "UI/Library/Qt/MediaLibrarySection.h"
#include "UI/Library/Qt/PipelineLibraryCard.h"
#include "UI/Library/RecentPipelineTracker.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Recordings/Qt/RecordingDeletePrompts.h"
#include "UI/Recordings/Qt/RecordingRows.h"
#include "UI/Recordings/RecordingsPlaybackAdapters.h"
#include "UI/Recordings/RecordingsReveal.h"
#include "helpers/ChildRecordingStore.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>

namespace lumetra::testing {
namespace {

// Writes a real 4 by 4 image, so the file can be decoded and not just listed. The format is given
// outright and does not depend on the spelling of the extension. A failed save ends this helper
// and marks the test as failed, but the calling test runs on.
void writePNG(const std::filesystem::path& file) {
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Finds the first entry whose text matches exactly, or null. It looks at the menu's own entries
// and does not go down into submenus.
QAction* action(QMenu& menu, const QString& text) {
    for (QAction* each : menu.actions()) {
        if (each->text() == text) {
            return each;
        }
    }
    return nullptr;
}

// Gives each test a pipeline with three styles, two effects and one visualizer, and real stores
// that work in the test's own folder. The folder, queue, defaults and health come from
// PipelineFixture. The actions object is handed the pipeline, template store and recents by
// reference and is declared after them, so it is destroyed before them; keep that order when
// adding members.
class PipelineLibraryCardTest : public PipelineFixture {
protected:
    TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;
    std::unique_ptr<TemplateStore> store;
    std::unique_ptr<RecentPipelineTracker> recents;
    std::unique_ptr<PipelineControlActions> actions;
    std::unique_ptr<MediaStore> media;
    TestMediaFactory factory;
    // File and folder pairs that the card asked to show, recorded here so that no file manager
    // opens during a test.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> revealed;

    void SetUp() override {
        // The application object comes first, before anything that may need Qt.
        testApplication();
        PipelineFixture::SetUp();
        looks.style(makeStyle("passthrough")).style(makeStyle("edges")).style(makeStyle("glow"));
        looks.effect(makeEffect("frame")).effect(makeEffect("crop"));
        looks.visualizer(makeVisualizer("bars"));
        pipeline = build(looks.catalogue);
        store = std::make_unique<TemplateStore>(defaults, health);
        recents = std::make_unique<RecentPipelineTracker>(defaults);
        actions = std::make_unique<PipelineControlActions>(
            PipelineControlActions::Objects{*pipeline, *store, *recents, defaults, {}});
        std::filesystem::create_directories(dir / "Media");
        // The store is pointed at a folder that exists by now. Its last service gives the same
        // answer, 2 to the power of 40, for every path, so results do not vary with the machine.
        media = std::make_unique<MediaStore>(
            dir / "Media", MediaImporter::Copier{},
            MediaStore::Services{queue.get(), nullptr, [](const std::filesystem::path&) {
                                     return std::optional<std::uint64_t>(std::uint64_t(1) << 40);
                                 }});
        // Runs whatever the construction above has queued, so a test starts from an idle queue.
        queue->runUntilIdle();
    }

    // Builds a card that is sized but not shown; tests that look at heights or visibility call
    // show() themselves. The card uses the fixture's actions and media store and its reveal
    // callback captures the fixture, so it must not outlive the test. Recordings inputs are
    // optional, and a test without recordings leaves them out.
    std::unique_ptr<PipelineLibraryCard> makeCard(
        std::optional<RecordingsSection::Inputs> recordings = std::nullopt) {
        auto card = std::make_unique<PipelineLibraryCard>(
            PipelineLibraryCard::Objects{
                *actions, media.get(),
                [this](const std::filesystem::path& file, const std::filesystem::path& folder) {
                    revealed.emplace_back(file, folder);
                },
                dir.path(), std::move(recordings)},
            *queue);
        card->resize(460, 800);
        return card;
    }

    // The pipeline's media visualizers follow the store, as the main window keeps them.
    void syncMedia() {
        for (const auto& item : media->items()) {
            // One visualizer is made for each stable ID and then kept, so a second sync hands the
            // pipeline the same object. Entries of removed files stay in the factory; which items
            // count is decided by the list passed below.
            if (!factory.available.contains(item.stableID())) {
                factory.available[item.stableID()] = makeVisualizer(item.stableID());
            }
        }
        pipeline->updateMediaVisualizers(media->items(), factory);
        settle();
    }

    // Brings the card up to date in three steps whose order matters: queued store and pipeline
    // work first, then the Qt events this may have posted, then deferred deletions, which
    // processEvents() does not deliver outside a running event loop. Widgets replaced by a rebuild
    // are really gone afterwards, so fetch rows and pills again after calling it. Work posted by
    // the last step waits for the next call.
    void settle() {
        queue->runUntilIdle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    long long count(PipelineLibraryCard& card, PipelineSection section) {
        // Reads the number on the picker's button, so a test sees what the user sees and not the
        // pipeline's own state.
        return card.picker()->button(section)->count();
    }

    // Looks through the rows of all groups and gives null if none carries the ID. The pointer is
    // good until the list is rebuilt, which is why tests call this again for each click instead of
    // keeping the result.
    BrowserTunableRow* row(PipelineLibraryCard& card, const std::string& id) {
        for (auto* group : card.tunableLibrary()->groups()) {
            for (auto* each : group->rows()) {
                if (each->look()->id() == id) {
                    return each;
                }
            }
        }
        return nullptr;
    }

    void openAllGroups(PipelineLibraryCard& card) {
        for (auto* group : card.tunableLibrary()->groups()) {
            // Open groups are skipped, so a repeated call does not close them again.
            if (!group->showsRows()) {
                group->header()->click();
            }
        }
    }
};

TEST_F(PipelineLibraryCardTest, OpensOnFiltersSwitchesSectionsAndCountsTheLiveStack) {
    auto card = makeCard();
    EXPECT_EQ(card->section(), PipelineSection::styles);
    ASSERT_NE(card->tunableLibrary(), nullptr);
    EXPECT_EQ(card->picker()->buttons().size(), 6u);
    EXPECT_TRUE(card->picker()->button(PipelineSection::styles)->isSelected());
    EXPECT_EQ(card->picker()->button(PipelineSection::styles)->sizeHint(),
              card->picker()->button(PipelineSection::styles)->sizeHint());
    // Taken while Effects is not selected, for the comparison after the click that selects it.
    const QSize before = card->picker()->button(PipelineSection::effects)->sizeHint();
    EXPECT_EQ(count(*card, PipelineSection::styles), 0) << "passthrough alone";
    EXPECT_EQ(card->prompt(), nullptr);

    // The stack is changed behind the card's back, with no click on it. The badge must still go
    // from 0 to 2 after settling, which shows that the card follows the pipeline itself.
    pipeline->replaceLiveStack({"edges", "glow"}, {}, {});
    store->saveCurrent("Two", *pipeline);
    settle();
    EXPECT_EQ(count(*card, PipelineSection::styles), 2);
    EXPECT_EQ(count(*card, PipelineSection::templates), 1);

    card->picker()->button(PipelineSection::effects)->click();
    EXPECT_EQ(card->section(), PipelineSection::effects);
    EXPECT_EQ(card->tunableLibrary()->search()->edit()->placeholderText(), "Search camera");
    EXPECT_TRUE(card->picker()->button(PipelineSection::effects)->isSelected());
    EXPECT_EQ(card->picker()->button(PipelineSection::effects)->sizeHint(), before)
        << "selection changes colours only";
    card->selectSection(PipelineSection::templates);
    EXPECT_NE(card->templateLibrary(), nullptr);
    // The section left behind is no longer reachable: its accessor gives null. A pointer taken
    // before a switch of sections should not be used after it.
    EXPECT_EQ(card->tunableLibrary(), nullptr);

    // A media visualizer counts in Media and Effects while its file is in the library.
    writePNG(dir / "Media" / "a.png");
    // The order counts: the file is on disk first, refresh() then lists it, and syncMedia() makes
    // the visualizer that can be enabled below.
    media->refresh();
    syncMedia();
    const std::string id = MediaItem::stableID("a.png");
    pipeline->setVisualizerEnabled(id, true);
    settle();
    EXPECT_EQ(count(*card, PipelineSection::media), 1);
    EXPECT_EQ(count(*card, PipelineSection::visuals), 1);
    std::filesystem::remove(dir / "Media" / "a.png");
    // syncMedia() is not called this time, so the test does not take the visualizer out of the
    // pipeline itself. The refreshed store alone has to bring the count from 1 to 0.
    media->refresh();
    settle();
    EXPECT_EQ(count(*card, PipelineSection::media), 0) << "its file has gone";
}

TEST_F(PipelineLibraryCardTest, ClicksSelectStackToggleAndFeedTheRecents) {
    auto card = makeCard();
    openAllGroups(*card);
    ASSERT_NE(row(*card, "edges"), nullptr);
    // A plain click replaces the stack and a Ctrl-click adds or removes one style. The enabled set
    // runs from passthrough to edges, to edges and glow, back to edges, and at last to passthrough
    // again, because a plain click on the one enabled style turns it off and a stack without
    // styles falls back to passthrough.
    row(*card, "edges")->select(Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"edges"});
    settle();
    row(*card, "glow")->select(Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"edges", "glow"}));
    settle();
    row(*card, "glow")->select(Qt::ControlModifier);
    settle();
    row(*card, "edges")->select(Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});
    // Kept as a copy, to show that the click on passthrough leaves the list as it was.
    const auto styleRecents = recents->recentStyleIDs();
    settle();
    row(*card, "passthrough")->select(Qt::NoModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), StylePipeline::IDSet{"passthrough"});
    EXPECT_EQ(recents->recentStyleIDs(), styleRecents) << "passthrough is never recent";

    // The recents strip: Ctrl-click on a filter stacks it.
    settle();
    auto pills = card->tunableLibrary()->recentPills();
    // Edges and glow, the two styles clicked so far; both are off at this point.
    ASSERT_EQ(pills.size(), 2u);
    pills[0]->click(Qt::ControlModifier);
    pills = card->tunableLibrary()->recentPills();
    settle();
    // The pills are fetched again because settling may have rebuilt the strip. Place 0 must now
    // hold the other style: a second Ctrl-click on the first one would have turned it off, and the
    // set below could not hold both.
    card->tunableLibrary()->recentPills()[0]->click(Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"edges", "glow"}));

    // An enabled camera tool turns off and still moves to the front of the recents.
    card->selectSection(PipelineSection::effects);
    openAllGroups(*card);
    // Camera tools stack on a plain click, unlike styles: frame is still on after the click on
    // crop. That is why the Ctrl-click further down turns frame off and leaves crop alone.
    row(*card, "frame")->select(Qt::NoModifier);
    row(*card, "crop")->select(Qt::NoModifier);
    settle();
    row(*card, "frame")->select(Qt::ControlModifier);
    EXPECT_EQ(pipeline->enabledEffectIDs(), StylePipeline::IDSet{"crop"});
    EXPECT_EQ(recents->recentEffectIDs().front(), "frame");

    // Applying the current preset records it again; deleting asks nothing.
    store->saveCurrent("Now", *pipeline);
    card->selectSection(PipelineSection::templates);
    settle();
    auto* library = card->templateLibrary();
    // Saving makes the new preset the current one, so it has a row in the current group as well as
    // in the full list.
    ASSERT_NE(library->currentGroup(), nullptr);
    ASSERT_EQ(library->currentGroup()->rows().size(), 1u);
    EXPECT_EQ(library->allGroup()->rows().size(), 1u) << "listed twice";
    library->currentGroup()->rows()[0]->apply();
    EXPECT_EQ(recents->recentTemplateIDs().front(), store->templates()[0].id.string());
    library->allGroup()->rows()[0]->remove();
    EXPECT_TRUE(store->templates().empty());
    EXPECT_EQ(card->prompt(), nullptr);
    settle();
    // The current group goes with the preset it showed, while the library widget itself stays, so
    // the pointer taken above is still good.
    EXPECT_EQ(library->currentGroup(), nullptr);
    EXPECT_NE(library->allGroup()->emptyPill(), nullptr) << "NO PRESETS";
}

TEST_F(PipelineLibraryCardTest, SearchForcesGroupsOpenAndShowsNoMatches) {
    auto card = makeCard();
    auto* library = card->tunableLibrary();
    ASSERT_FALSE(library->groups().empty());
    for (auto* group : library->groups()) {
        EXPECT_FALSE(group->showsRows()) << "groups start closed";
    }
    // Spaces around the text and the case of its letters do not matter: this finds edges and
    // nothing else, and groups without a match drop out, which leaves one.
    library->search()->setText("  EDG ");
    ASSERT_EQ(library->groups().size(), 1u);
    EXPECT_TRUE(library->groups()[0]->showsRows());
    // The search opens a group for display without touching the state the user chose. That is what
    // lets the group close again once the text is cleared.
    EXPECT_FALSE(library->groups()[0]->isExpanded()) << "its own state is kept";
    EXPECT_EQ(library->groups()[0]->rows().size(), 1u);
    library->search()->setText("zzz");
    ASSERT_NE(library->noMatches(), nullptr);
    EXPECT_GE(library->noMatches()->minimumHeight(), 80);
    library->search()->setText("");
    EXPECT_EQ(library->noMatches(), nullptr);
    EXPECT_FALSE(library->groups()[0]->showsRows());
    EXPECT_LE(library->list()->sizeHint().height(), CappedScrollArea::maxListHeight);

    // The list is as tall as its groups, up to 360; the badge never counts passthrough.
    card->show();
    settle();
    // Heights mean something only after show() and a pass through the layouts. With the groups
    // closed the content stays below the cap, so the list takes exactly the height its content
    // asks for.
    EXPECT_EQ(library->list()->height(), library->list()->widget()->sizeHint().height());
    // Nothing was enabled in this test, so passthrough is running, and a count that included it
    // would show 1 in its group.
    for (auto* group : library->groups()) {
        EXPECT_EQ(group->header()->activeCount(), 0) << group->title();
    }
}

TEST_F(PipelineLibraryCardTest, PromptsOpenWithTheirDraftsAndActOnTheStores) {
    auto card = makeCard();
    store->saveCurrent("Old", *pipeline);
    // A copy, so it can be passed to the prompt again after the store has changed.
    const PipelineTemplate preset = store->templates()[0];

    card->requestRenameTemplate(preset);
    ASSERT_NE(card->prompt(), nullptr);
    EXPECT_EQ(card->prompt()->windowTitle(), "Rename preset");
    EXPECT_EQ(card->prompt()->field()->text(), "Old");
    EXPECT_EQ(card->prompt()->field()->placeholderText(), "Name");
    // Three spaces count as no name at all. The prompt still closes and the renaming state is
    // cleared, just as after a rename that worked.
    card->prompt()->field()->setText("   ");
    card->prompt()->primaryButton()->click();
    EXPECT_EQ(store->templates()[0].name, "Old") << "a blank name changes nothing";
    EXPECT_FALSE(card->renamingID());
    EXPECT_EQ(card->prompt(), nullptr);
    card->requestRenameTemplate(preset);
    card->prompt()->field()->setText("New");
    card->prompt()->primaryButton()->click();
    EXPECT_EQ(store->templates()[0].name, "New");

    // New folder opens empty, also after a cancelled attempt.
    card->requestNewFolder();
    EXPECT_TRUE(card->newFolderPromptOpen());
    EXPECT_EQ(card->prompt()->message(), QString::fromStdString("Created under ~/Media/"));
    EXPECT_EQ(card->prompt()->field()->placeholderText(), "Folder name");
    card->prompt()->field()->setText("Loops");
    card->prompt()->cancelButton()->click();
    EXPECT_FALSE(card->newFolderPromptOpen());
    card->requestNewFolder();
    // The draft typed before the Cancel must not come back.
    EXPECT_EQ(card->prompt()->field()->text(), "");
    card->prompt()->field()->setText("Loops");
    card->prompt()->primaryButton()->click();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Media" / "Loops"));

    // Rename media: the draft is the display name.
    writePNG(dir / "Media" / "clip one.png");
    media->refresh();
    // The Loops folder made above is not an item, so the one image is at place 0.
    card->requestRenameMedia(media->items()[0]);
    EXPECT_EQ(card->prompt()->windowTitle(), "Rename media");
    EXPECT_EQ(card->prompt()->field()->text(), "clip one");
    card->prompt()->field()->setText("intro");
    card->prompt()->primaryButton()->click();
    // The draft leaves the extension out and the rename puts it back: clip one.png is offered as
    // clip one, and intro ends up as intro.png.
    EXPECT_TRUE(std::filesystem::exists(dir / "Media" / "intro.png"));
    EXPECT_FALSE(card->renamingMediaItem());

    // Escape clears the state.
    card->requestRenameMedia(media->items()[0]);
    card->prompt()->reject();
    EXPECT_FALSE(card->renamingMediaItem());

    // The delete confirmations replace an open text prompt and close as a Cancel.
    card->requestRenameMedia(media->items()[0]);
    // This recording is in no store. The prompt takes all it shows from the value passed in, so a
    // file name is enough.
    Recording clip;
    clip.fileName = "cam-1.mp4";
    card->requestDeleteRecording(clip);
    EXPECT_EQ(card->prompt(), nullptr);
    EXPECT_FALSE(card->renamingMediaItem());
    auto& deletes = card->deletePrompts();
    ASSERT_NE(deletes.prompt(), nullptr);
    EXPECT_EQ(deletes.prompt()->text(), "Delete recording?");
    EXPECT_EQ(deletes.prompt()->informativeText(),
              "Removes cam-1.mp4 from disk. This can't be undone.");
    EXPECT_EQ(deletes.deleteButton()->text(), "Delete");
    EXPECT_EQ(card->deleteRecordingCandidate(), clip);
    deletes.cancelButton()->click();
    EXPECT_FALSE(card->deleteRecordingCandidate());
    RecordingSessionGroup group;
    group.label = "Session · Mar 1";
    // A session with a single clip, which the text below words as the one clip rather than a
    // number.
    group.recordings = {clip};
    card->requestDeleteSession(group);
    EXPECT_EQ(deletes.prompt()->informativeText(),
              "Removes the one clip of Session · Mar 1 from disk. This can't be undone.");
    ASSERT_TRUE(card->deleteSessionCandidate());
    // Works in the other direction too: whichever prompt is asked for last closes the one before
    // it and clears its candidate, so two are never waiting at once here.
    card->requestNewFolder();
    EXPECT_FALSE(card->deleteSessionCandidate()) << "a text prompt replaces it";
    EXPECT_EQ(deletes.prompt(), nullptr);
    card->prompt()->reject();
    EXPECT_FALSE(card->newFolderPromptOpen());
}

TEST_F(PipelineLibraryCardTest, TheRecordingsSectionsDeleteAsksTheCardsConfirmationFirst) {
    using namespace std::chrono;
    EventLog eventLog;
    const auto folder = dir / "Recordings";
    std::filesystem::create_directories(folder);
    auto recordings = makeManualQueueRecordingStore(folder, queue, eventLog);
    auto receiver = makeTestReceiver(queue);
    Recording clip;
    clip.id = UUID::random();
    clip.target = RecordingTarget::camera("cam-1");
    clip.displayLabel = "Cam 1";
    clip.fileName = "cam-1.mp4";
    clip.startedAt = sys_days{2026y / 1 / 2} + 9h;
    clip.durationSeconds = 12;
    // The content does not matter and is no video; the test checks whether the file is there.
    std::ofstream(folder / clip.fileName) << "clip";
    // Puts the row into the store directly, so nothing has to be recorded first. Its file name
    // must match the file written above, as the deletion is checked on that path.
    RecordingStoreTesting::addRow(*recordings, clip);
    queue->runUntilIdle();

    RecordingsSection::Inputs inputs;
    inputs.store = recordings;
    inputs.receiver = std::make_shared<LocalReceiverPlaybackAdapter>(receiver);
    // Captures the shared pointer by value, which keeps the receiver alive for as long as the
    // section may ask.
    inputs.activeCameraIdentity = [receiver] { return receiver->activeCameraIdentity(); };
    inputs.observed = {recordings.get(), receiver.get()};
    // The bus address leads into the test's own folder, where no socket was made, so the test
    // cannot reach the desktop session it runs in.
    inputs.reveal = RecordingsReveal::make(
        *queue, [](const std::filesystem::path&) {}, "unix:path=" + (dir / "no-bus").string());
    inputs.reduceMotion = [] { return true; };
    // A fixed time one hour after the clip's start, 10:00 against 9:00, so nothing shown depends
    // on the day of the run.
    inputs.now = [] { return WallClockTime(sys_days{2026y / 1 / 2} + 10h); };
    {
        // The card belongs to this inner block and is gone before the recording store is flushed
        // and released at the end.
        auto card = makeCard(std::move(inputs));
        EXPECT_EQ(count(*card, PipelineSection::recordings), 1);
        card->selectSection(PipelineSection::recordings);
        ASSERT_NE(card->recordingsSection(), nullptr);
        auto& section = *card->recordingsSection();
        ASSERT_EQ(section.recordingRows().size(), 1u);

        // Goes through the row's menu as a user would, and looks the row up each time because the
        // list may have been rebuilt. The menu has no parent, so the unique pointer owns it.
        // Triggering Delete returns with the confirmation still open, which lets the test press
        // its buttons afterwards. A failed assertion leaves the lambda, not the test.
        auto askToDelete = [&] {
            std::unique_ptr<QMenu> menu(section.recordingRows()[0]->makeMenu(nullptr));
            QAction* remove = action(*menu, "Delete");
            ASSERT_NE(remove, nullptr);
            remove->trigger();
        };
        askToDelete();
        auto& deletes = card->deletePrompts();
        ASSERT_NE(deletes.prompt(), nullptr);
        EXPECT_EQ(deletes.prompt()->text(), "Delete recording?");
        EXPECT_EQ(card->deleteRecordingCandidate(), clip);
        deletes.cancelButton()->click();
        settle();
        EXPECT_TRUE(std::filesystem::exists(folder / clip.fileName)) << "Cancel deletes nothing";

        askToDelete();
        // Confirming has to clear four places: the file, the store's row, the row in the section
        // and the badge, which falls from 1 to 0.
        deletes.deleteButton()->click();
        settle();
        EXPECT_FALSE(std::filesystem::exists(folder / clip.fileName));
        EXPECT_TRUE(recordings->recordings().empty());
        EXPECT_TRUE(section.recordingRows().empty());
        EXPECT_EQ(count(*card, PipelineSection::recordings), 0);
    }
    // Finishes the card's deferred deletions and queued work, then writes out what the index still
    // holds while its folder exists.
    settle();
    recordings->flushIndexWrites();
}

TEST_F(PipelineLibraryCardTest, DropsAndAddFilesImportIntoTheFolderChosenAtThatMoment) {
    const auto outside = dir / "outside";
    std::filesystem::create_directories(outside / "clips");
    // The extension in capitals is deliberate: it has to be accepted as an image, while the text
    // file and the folder beside it have to be left out.
    writePNG(outside / "shot.PNG");
    std::ofstream(outside / "notes.txt") << "hello";
    std::filesystem::create_directories(dir / "Media" / "loops");
    // A file in loops gives the folder an entry in the library before the test picks it as the
    // target.
    writePNG(dir / "Media" / "loops" / "seed.png");
    media->refresh();
    auto card = makeCard();
    card->selectSection(PipelineSection::media);
    auto* section = card->mediaSection();
    ASSERT_NE(section, nullptr);
    media->setCurrentFolder("loops");
    settle();
    EXPECT_EQ(section->dropZone()->caption()->text(), "DROPS TO LOOPS");

    // A real drop event: the zone lights up on enter and goes dark again on drop.
    QMimeData data;
    // Four entries, of which one can be imported: the text file, the folder and the web address
    // are passed over. This is why the caption below counts 1/1 and not 1/4.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((outside / "shot.PNG").string())),
                  QUrl::fromLocalFile(QString::fromStdString((outside / "notes.txt").string())),
                  QUrl::fromLocalFile(QString::fromStdString((outside / "clips").string())),
                  QUrl("https://example.com/x.png")});
    // sendEvent() delivers at once, so the zone's state can be read on the next line. Qt sends an
    // enter before a drop, and the test keeps that order.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(section->dropZone(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(section->dropZone()->isDropTarget());
    EXPECT_EQ(section->dropZone()->title()->text(), "RELEASE TO IMPORT");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(section->dropZone(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(section->dropZone()->isDropTarget());
    media->setCurrentFolder(std::nullopt);  // chosen after the drop: no effect on it
    // The copy's answer waits for the main queue: until it runs, the import is under way.
    section->refresh();
    EXPECT_EQ(section->dropZone()->caption()->text(), "IMPORTING 1/1");
    // Draining waits for the copy and settling then runs its answer on the queue. The other way
    // round, the answer would still be waiting when the caption is read.
    media->drainImporter();
    settle();
    EXPECT_EQ(section->dropZone()->caption()->text(), "DROPS TO ROOT");
    // The caption says root by now, yet the file is in loops: the target was fixed at the moment
    // of the drop.
    EXPECT_TRUE(std::filesystem::exists(dir / "Media" / "loops" / "shot.PNG"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Media" / "loops" / "notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Media" / "loops" / "clips"));
    // Rows are found by their path relative to the Media folder, with the capitals of the
    // extension kept.
    EXPECT_NE(section->row("loops/shot.PNG"), nullptr);

    // ADD FILES: the target is fixed when the dialog opens.
    media->setCurrentFolder("loops");
    settle();
    section->presentOpenPanel();
    QFileDialog* dialog = section->openPanel();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // Name filters can be matched with regard to case, so the capital spelling needs a pattern of
    // its own.
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains("*.JPG"));
    // Changed while the dialog is still open. The file picked below must go to loops all the same.
    media->setCurrentFolder(std::nullopt);
    settle();
    writePNG(outside / "second.png");
    // The dialog's answer, as its OK gives it.
    dialog->filesSelected({QString::fromStdString((outside / "second.png").string())});
    dialog->close();
    media->drainImporter();
    settle();
    EXPECT_TRUE(std::filesystem::exists(dir / "Media" / "loops" / "second.png"));
}

TEST_F(PipelineLibraryCardTest, RowsToggleConfigureAndActOnTheDiskFromTheirMenu) {
    std::filesystem::create_directories(dir / "Media" / "loops");
    // The name would read as markup if the label guessed its format. The checks on the label make
    // sure that it shows the characters as they are.
    writePNG(dir / "Media" / "loops" / "<b>x<b>.png");
    media->refresh();
    // Without this the pipeline has no visualizer for the file, and the click further down would
    // have nothing to enable.
    syncMedia();
    auto card = makeCard();
    card->selectSection(PipelineSection::media);
    auto* section = card->mediaSection();
    MediaRow* row = section->row("loops/<b>x<b>.png");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->nameLabel()->text(), "<b>x<b>");
    EXPECT_EQ(row->folderLabel()->text(), "\u00B7 loops");
    EXPECT_EQ(row->symbol()->symbol(), "photo.fill");
    ASSERT_NE(row->configureButton(), nullptr);
    card->show();
    settle();
    EXPECT_GE(row->height(), row->sizeHint().height()) << "the list is as tall as its rows";

    // A click switches the visualizer; the list is not rebuilt for it.
    const int builds = section->listBuilds();
    // The release alone is sent, since that is what the row acts on. The event goes to the row
    // directly, so the position is in the row's own coordinates.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    const std::string id = MediaItem::stableID("loops/<b>x<b>.png");
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().contains(id));
    settle();
    EXPECT_EQ(section->listBuilds(), builds);
    EXPECT_TRUE(row->isActive());
    EXPECT_EQ(row->symbol()->symbol(), "checkmark.circle.fill");

    // The configure pop-over's look is the card's one configured look, across sections.
    row->configureButton()->click();
    EXPECT_EQ(card->configured().id(), id);
    // Leaving the section and coming back must not lose the configured look, as it is held by the
    // card and not by the section.
    card->selectSection(PipelineSection::styles);
    card->selectSection(PipelineSection::media);
    EXPECT_EQ(card->configured().id(), id);
    card->configured().clear();
    // The section was left and entered again since these pointers were taken, so both are fetched
    // anew.
    section = card->mediaSection();
    row = section->row("loops/<b>x<b>.png");

    // The folders passed in become the targets of the Move to submenu. The first entry reads
    // Disable because the visualizer is on.
    QMenu* menu = row->contextMenu(media->folderPaths());
    std::vector<QString> titles;
    for (QAction* each : menu->actions()) {
        titles.push_back(each->isSeparator() ? "-" : each->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Disable", "Rename\u2026", "Show in File Manager",
                                            "Move to", "-", "Remove from Library"}));
    action(*menu, "Show in File Manager")->trigger();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].first, dir / "Media" / "loops" / "<b>x<b>.png");
    EXPECT_EQ(revealed[0].second, dir / "Media" / "loops");
    QMenu* move = menu->findChild<QMenu*>("moveToMenu");
    ASSERT_NE(move, nullptr);
    // Place 0 is the top of the Media folder and place 1 is loops. Triggering place 0 therefore
    // takes the file out of its folder.
    ASSERT_EQ(move->actions().size(), 2u);
    EXPECT_EQ(move->actions()[1]->text(), "loops");
    move->actions()[0]->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir / "Media" / "<b>x<b>.png"));
    settle();
    // The key changes with the move, from loops/ and the name to the name alone, so the row has to
    // be looked up under its new path.
    row = section->row("<b>x<b>.png");
    ASSERT_NE(row, nullptr);
    menu = row->contextMenu(media->folderPaths());
    // With the file at the top and none left in loops, the submenu is left out altogether instead
    // of being shown empty.
    EXPECT_EQ(menu->findChild<QMenu*>("moveToMenu"), nullptr) << "no folder anywhere";
    // Takes the file out of the Media folder and not just the row out of the list. The file is
    // gone at once; the empty pill needs the settling below.
    action(*menu, "Remove from Library")->trigger();
    EXPECT_FALSE(std::filesystem::exists(dir / "Media" / "<b>x<b>.png"));
    settle();
    ASSERT_NE(section->emptyPill(), nullptr);
    EXPECT_EQ(static_cast<EmptyStatePill*>(section->emptyPill())->text(),
              "DROP FILES OR USE THE FILE MANAGER TO BUILD LIBRARY");
}

// The program picture, rendered and read back on the GL device: a click on a media row puts its
// photo on the program where the photo lies (fitted, in the middle), and the opacity slider of
// its configure pop-over fades it again.
TEST_F(PipelineLibraryCardTest, AMediaRowAndItsOpacitySliderChangeTheProgramPicture) {
    LUMETRA_REQUIRE_GPU();
    // GPU completions and the photo's decode answer on the shared queue: this test's.
    struct SharedQueue {
        // Initialised before the constructor's body runs, so it holds the queue that was shared
        // before this test replaced it.
        std::shared_ptr<MainQueue> previous = MainQueue::sharedPointer();
        explicit SharedQueue(std::shared_ptr<MainQueue> queue) { MainQueue::setShared(queue); }
        ~SharedQueue() {
            // Waits for the GPU before the old queue comes back, so that no completion of this
            // test lands on a queue it does not own. The guard is declared before the composer and
            // the card and so is destroyed after them.
            gpuDevice().commandQueue().waitUntilAllCompleted();
            MainQueue::setShared(previous);
        }
    } shared(queue);
    {
        // A square photo in a 160 by 90 picture is fitted to 90 by 90, with (160 - 90) / 2 = 35
        // columns free on each side. It covers about x = 35 to 125, so x = 80 lies on it and x =
        // 10 does not.
        QImage photo(32, 32, QImage::Format_RGBA8888);
        photo.fill(Qt::red);
        ASSERT_TRUE(photo.save(QString::fromStdString((dir / "Media" / "red.png").string())));
    }
    media->refresh();
    settle();
    // The real media looks, made by the store, as the main window keeps them.
    pipeline->updateMediaVisualizers(media->items(), *media);
    settle();
    auto receiver = std::make_shared<FakeCameraReceiver>();
    receiver->signal = true;
    // A constant colour has no edges of its own, so it is cropped to give the camera a 160 by 90
    // picture. Grey at 0.5 reads back as about 128 of 255.
    receiver->latest = Image::constantColor({0.5, 0.5, 0.5, 1}).cropped({0, 0, 160, 90});
    FrameComposer composer;
    std::int64_t tick = 0;
    // The first picture composed after now: its pixel (x, y from the top) in RGBA.
    auto programPixel = [&](int x, int y) {
        // Ticks rise from call to call, so a frame with a lower tick was composed before this call
        // and may show the state before the last change. Such frames are passed over below.
        const std::int64_t from = ++tick;
        composer.invalidate();
        // A frame is read back some turns after it was composed. Each turn composes, lets the GPU
        // finish, advances the queue so that the completion is delivered, and waits for the copy.
        // After 50 turns without a new frame the test fails instead of hanging.
        for (int turn = 0; turn < 50; ++turn, ++tick) {
            const auto frame = composer.programFrame(tick, receiver, pipeline.get(), nullptr);
            gpuDevice().finish();
            queue->advance(0.002);
            composer.waitForCopies();
            if (frame && frame->tick >= from) {
                // Rows are stride bytes apart, which may be more than 4 times the width. Pixel
                // (80, 45) starts at 45 times the stride plus 320. The bytes are returned as int,
                // so differences can be negative.
                const auto* row =
                    frame->pixels->data() + std::ptrdiff_t(y) * frame->pixels->stride();
                return std::array<int, 4>{row[4 * x], row[4 * x + 1], row[4 * x + 2],
                                          row[4 * x + 3]};
            }
        }
        ADD_FAILURE() << "no program frame read back";
        return std::array<int, 4>{};
    };
    // The camera alone, before any photo is enabled: the value the later pictures are compared
    // with.
    const auto grey = programPixel(80, 45);
    EXPECT_NEAR(grey[0], 128, 2);
    EXPECT_NEAR(grey[1], 128, 2);

    auto card = makeCard();
    card->selectSection(PipelineSection::media);
    card->show();
    settle();
    MediaRow* row = card->mediaSection()->row("red.png");
    ASSERT_NE(row, nullptr);
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &click);
    const std::string id = MediaItem::stableID("red.png");
    ASSERT_TRUE(pipeline->enabledVisualizerIDs().contains(id));
    // The photo decodes off the main thread the first time it is drawn.
    std::array<int, 4> centre{};
    // Green tells when the photo has arrived: it is about 128 for the grey camera and near 0 for
    // the red photo. Settling lets the decoded photo reach the pipeline between pictures. After
    // ten seconds the loop gives up and the expectations below report the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        centre = programPixel(80, 45);
        settle();
    } while (centre[1] > 40 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(centre[0], 240) << "the photo lies in the middle";
    EXPECT_LT(centre[1], 10);
    const auto side = programPixel(10, 45);
    EXPECT_NEAR(side[0], 128, 2) << "a square photo fitted into 16:9 leaves the sides alone";
    EXPECT_NEAR(side[1], 128, 2);

    // Half opacity: half the photo over the camera.
    settle();
    // Fetched again, as the settling since the click may have rebuilt the list.
    row = card->mediaSection()->row("red.png");
    ASSERT_NE(row->configureButton(), nullptr);
    row->configureButton()->click();
    settle();
    ASSERT_NE(card->tunablePopover().popover(), nullptr);
    auto* panel = card->tunablePopover().popover()->content()->findChild<TunablePanel*>();
    // findChild() searches below the object and not the object itself, so a pop-over whose content
    // is the panel needs this second look.
    if (!panel) {
        panel = qobject_cast<TunablePanel*>(card->tunablePopover().popover()->content());
    }
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->sliders().empty());
    ParameterSlider* opacity = panel->sliders().front();
    ASSERT_EQ(opacity->valueText(), "1.00") << "opacity is the first parameter";
    // Half the photo over the camera gives red (255 + 128) / 2 = 191 and green 128 / 2 = 64. The
    // tolerance of 4 leaves room for rounding in the slider and the blend.
    opacity->slider()->setValue(opacity->slider()->maximum() / 2);
    const auto faded = programPixel(80, 45);
    EXPECT_NEAR(faded[0], (255 + 128) / 2, 4);
    EXPECT_NEAR(faded[1], 128 / 2, 4);
    // Clears the configured look and runs the work that follows while card, pipeline and queue are
    // all still there.
    card->configured().clear();
    settle();
}

// The card in the control column at the divider's narrowest and widest.
class LibraryCardInColumnTest : public PipelineLibraryCardTest {
protected:
    // Owns the card placed in it. As a member of the derived fixture it is destroyed before the
    // stores in the base, which the card uses.
    std::unique_ptr<ControlPanel> panel;

    // Puts a new card into a new column of the given width and shows it, since layouts need a
    // visible window to settle. The panel takes over the card through release(), and the reference
    // returned is good until the next call, which replaces the panel and the card with it.
    PipelineLibraryCard& placeInColumn(int width) {
        panel = std::make_unique<ControlPanel>();
        auto card = makeCard();
        PipelineLibraryCard& placed = *card;
        panel->setCard(ControlPanel::Card::library, card.release());
        panel->resize(width, 900);
        panel->show();
        settle();
        return placed;
    }

    // Reports each layout fault as a failure of its own and carries on, so one run lists them all.
    // The text in where names the width and section, which the loops of the callers would
    // otherwise hide.
    void expectNoFaults(const std::string& where) {
        // A layout's change reaches the layouts above it one posted request at a time.
        for (int i = 0; i < 4; ++i) {
            settle();
        }
        for (const auto& fault : layoutFaults(*panel->card(ControlPanel::Card::library))) {
            ADD_FAILURE() << where << ": " << fault;
        }
    }
};

// Each section, filled (a saved preset, media files in a folder, opened groups) keeps every row
// at the height it asks for inside the card, and no two widgets of a layout overlap.
TEST_F(LibraryCardInColumnTest, EverySectionKeepsItsRowsAtTheirHeightInsideTheColumn) {
    // Filled once, before the loop over the widths. The stores belong to the fixture, so the
    // second column finds the same single preset and the same two files.
    store->saveCurrent("Saved look", *pipeline);
    std::filesystem::create_directories(dir / "Media" / "Loops");
    writePNG(dir / "Media" / "a.png");
    writePNG(dir / "Media" / "Loops" / "b.png");
    media->refresh();
    syncMedia();
    for (const int width : {ContentView::panelMinimumWidth, ContentView::panelMaximumWidth}) {
        PipelineLibraryCard& card = placeInColumn(width);
        // Goes through the model's own list, so a section added there is covered without a change
        // here.
        for (const PipelineSection section : LibraryCardModel::sections) {
            card.selectSection(section);
            settle();
            const std::string where =
                std::to_string(width) + " px, " + std::string(section.rawValue());
            expectNoFaults(where + ", groups closed");
            // Sections without groups give null here and are checked once; the others are checked
            // again with the groups open, where the rows take up room.
            if (card.tunableLibrary() != nullptr) {
                openAllGroups(card);
                settle();
                expectNoFaults(where + ", groups open");
            }
        }
        card.selectSection(PipelineSection::templates);
        settle();
        auto* library = card.templateLibrary();
        ASSERT_NE(library, nullptr);
        ASSERT_EQ(library->allGroup()->rows().size(), 1u);
        auto* row = library->allGroup()->rows()[0];
        // A row squeezed by its layout would be lower than its minimum hint. The fixed 20 px
        // catches the case where the hint itself is too small.
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << width;
        EXPECT_GE(row->height(), 20) << "a saved preset's row can be seen and picked";
        EXPECT_TRUE(row->isVisible());
    }
}

// With no preset saved the list says how to save one; a pick of the only preset (now the
// current one, so not a recent of its own) shows no RECENT heading over nothing.
TEST_F(LibraryCardInColumnTest, EmptyPresetsSayHowToSaveOneAndNoEmptyRecentHeadingShows) {
    // The narrowest column is the hardest case for the long texts checked here.
    PipelineLibraryCard& card = placeInColumn(ContentView::panelMinimumWidth);
    card.selectSection(PipelineSection::templates);
    settle();
    auto* library = card.templateLibrary();
    ASSERT_NE(library, nullptr);
    QLabel* hint = library->emptyHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains("SAVE")) << hint->text().toStdString();
    expectNoFaults("no presets");

    store->saveCurrent("Only", *pipeline);
    settle();
    // The hint is hidden and not deleted, so the pointer from above can still be asked.
    EXPECT_FALSE(hint->isVisible()) << "the hint goes with the first preset";
    library->allGroup()->rows()[0]->apply();
    settle();
    auto* strip = library->findChild<QWidget*>("recentsStrip");
    ASSERT_NE(strip, nullptr);
    // Compares in both directions: a heading without pills fails, and so do pills without their
    // heading.
    EXPECT_EQ(strip->isVisible(), !library->recentPills().empty())
        << "a RECENT heading shows only over pills";
    for (auto* pill : library->recentPills()) {
        EXPECT_GT(pill->height(), 0);
        EXPECT_TRUE(pill->isVisible());
    }
    expectNoFaults("one preset picked");

    // The empty media list's long label wraps inside the card.
    card.selectSection(PipelineSection::media);
    settle();
    auto* section = card.mediaSection();
    ASSERT_NE(section, nullptr);
    auto* pill = section->findChild<EmptyStatePill*>();
    ASSERT_NE(pill, nullptr);
    // Makes sure the case is a real one: on one line the label would need more width than it has.
    // The layout check that follows would prove little if the text simply fitted.
    EXPECT_GT(pill->sizeHint().width(), pill->width()) << "too long for one line here";
    expectNoFaults("no media");
}

}  // namespace
}  // namespace lumetra::testing
