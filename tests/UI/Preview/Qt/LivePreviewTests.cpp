/*
 * Runs the real preview widgets against doubles for the receiver and the playback, and checks
 * which child widgets exist, where they lie and what they say. A test changes the state of a
 * double, a store or a fixture field and then refreshes the widget, since that is when the new
 * state is expected to show. Accessors such as placeholder() and scrubber() return null while
 * their part is withheld, so presence is tested through them. The two fixtures build on
 * LiveStackTest, and the widgets they make report back through callbacks into fixture fields.
 */
#include "Compositions/CompositionStore.h"
#include "Recording/PreviewPlayback.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Preview/Qt/AudioHUDChip.h"
#include "UI/Preview/Qt/AudioHUDLevelMeter.h"
#include "UI/Preview/Qt/LivePreview.h"
#include "UI/Preview/Qt/PlaybackScrubber.h"
#include "UI/Preview/Qt/PreviewBottomBar.h"
#include "UI/Preview/Qt/PreviewPlaceholder.h"
#include "UI/Preview/Qt/PreviewPlaybackDouble.h"
#include "UI/Preview/Qt/PreviewReceiverDouble.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace lumetra::testing;

// A stand-in for the pairing card: a square of the side it is given.
QWidget* squareCard(int side, QWidget* parent) {
    // The parent passed in owns the card, as usual in Qt, so the raw pointer needs no delete. The
    // fixed size lets a test read back the side that was asked for.
    auto* card = new QWidget(parent);
    card->setObjectName("card");
    card->setFixedSize(side, side);
    return card;
}

QImage artwork(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Fixture for the whole preview with its bars, editor overlay and placeholder. The preview gets
// raw pointers to the members below, so it has to be destroyed before them; each test keeps it in
// a local variable, which goes first.
class LivePreviewTest : public LiveStackTest {
protected:
    void SetUp() override {
        // The base has to be set up before buildPipeline and before the store is given its health
        // object.
        LiveStackTest::SetUp();
        buildPipeline();
        CompositionStore::Configuration configuration;
        configuration.directory = folder.path();
        configuration.health = health;
        configuration.writeOnQueue = false;
        compositions = std::make_unique<CompositionStore>(configuration);
    }

    std::unique_ptr<LivePreview> makePreview(QSize size = {1296, 916}) {
        LivePreview::Inputs inputs;
        // Kept as a raw pointer so that a test can read the geometry the preview gives it.
        program = new QWidget;
        inputs.programView = program;
        // The aliasing constructor with an empty owner gives a shared_ptr that points at the
        // fixture's receiver but never deletes it. An ordinary shared_ptr would try to delete a
        // member of the fixture.
        inputs.receiver = std::shared_ptr<PreviewReceiver>(std::shared_ptr<void>(), &receiver);
        inputs.styles = pipeline.get();
        inputs.output = &output;
        inputs.compositions = compositions.get();
        inputs.makeTopBar = [](QWidget* parent) {
            // The stub bars have a fixed height and an object name, so the expected geometry
            // follows from the panel size and the margins alone.
            auto* bar = new QWidget(parent);
            bar->setObjectName("top");
            bar->setFixedHeight(30);
            return bar;
        };
        inputs.makeBottomBar = [](QWidget* parent) {
            auto* bar = new QWidget(parent);
            bar->setObjectName("bottom");
            bar->setFixedHeight(60);
            return bar;
        };
        inputs.makeEditorOverlay = [](QWidget* parent) {
            auto* overlay = new QWidget(parent);
            overlay->setObjectName("editor");
            return overlay;
        };
        // Keeps every call in order, so a test can check the whole sequence of changes and not
        // just the last state.
        inputs.editingChanged = [this](bool editing) { editingCalls.push_back(editing); };
        inputs.placeholder.makeQRCard = squareCard;
        inputs.placeholder.onPair = [this] { ++pairs; };
        inputs.observed = {pipeline.get(), &output, compositions.get()};
        auto preview = std::make_unique<LivePreview>(std::move(inputs), *queue);
        preview->resize(size);
        preview->show();
        return preview;
    }

    void settle(LivePreview& preview) {
        // Work waiting on the queue runs first, so that the refresh sees its results.
        queue->runUntilIdle();
        preview.refresh();
    }

    // Declared before compositions, so the store that uses this directory is destroyed first.
    TempDir folder;
    PreviewReceiverDouble receiver;
    OutputConfig output{defaults};
    std::unique_ptr<CompositionStore> compositions;
    QWidget* program = nullptr;
    std::vector<bool> editingCalls;
    int pairs = 0;
};

TEST_F(LivePreviewTest, ThePlaceholderShowsOnlyWithoutAPictureToShow) {
    auto preview = makePreview();
    ASSERT_NE(preview->placeholder(), nullptr);
    receiver.signal = true;
    settle(*preview);
    EXPECT_EQ(preview->placeholder(), nullptr);
    // The signal goes off before blackout comes on, and blackout goes off before freezing, so each
    // state alone has to keep the placeholder away. The signal then stays off for the rest of the
    // test.
    receiver.signal = false;
    pipeline->setBlackout(true);
    settle(*preview);
    EXPECT_EQ(preview->placeholder(), nullptr) << "black shows instead";
    pipeline->setBlackout(false);
    pipeline->setFrozen(true);
    settle(*preview);
    EXPECT_EQ(preview->placeholder(), nullptr) << "the held picture shows instead";
    pipeline->setFrozen(false);

    // With compositions on, a connected candidate of a slot counts though no program signal.
    CameraComposition composition;
    composition.id = UUID::random();
    composition.name = "Duo";
    CompositionSlot slot;
    slot.id = UUID::random();
    slot.name = "Left";
    composition.slots.push_back(slot);
    // The composition has to be in the store before its id can be made the active one.
    compositions->setCompositions({composition});
    compositions->setActive(composition.id);
    compositions->setEnabled(true);
    // Candidates are looked up by the slot's name, so this key has to match the "Left" given
    // above.
    receiver.candidates["Left"] = {"phone-a"};
    receiver.connected = {"phone-a"};
    settle(*preview);
    EXPECT_EQ(preview->placeholder(), nullptr);
    // A connected phone that is no candidate of the slot doesn't count, so the placeholder
    // returns.
    receiver.connected = {"phone-b"};
    settle(*preview);
    EXPECT_NE(preview->placeholder(), nullptr);
}

TEST_F(LivePreviewTest, EditingReplacesBothBarsWithTheEditorAndWithholdsTheQRCode) {
    auto preview = makePreview();
    ASSERT_NE(preview->topBar(), nullptr);
    ASSERT_NE(preview->bottomBar(), nullptr);
    // The bars keep a 20 px margin: 1296 - 2 x 20 = 1256 wide, and the bottom bar starts at 916 -
    // 20 - 60 = 836.
    EXPECT_EQ(preview->topBar()->geometry(), QRect(20, 20, 1256, 30));
    EXPECT_EQ(preview->bottomBar()->geometry(), QRect(20, 916 - 20 - 60, 1256, 60));
    ASSERT_TRUE(preview->placeholder()->qrSide().has_value());
    EXPECT_EQ(*preview->placeholder()->qrSide(), 260);

    compositions->setEditing(true);
    settle(*preview);
    EXPECT_EQ(preview->topBar(), nullptr);
    EXPECT_EQ(preview->bottomBar(), nullptr);
    ASSERT_NE(preview->editorOverlay(), nullptr);
    EXPECT_EQ(preview->editorOverlay()->geometry(), preview->rect());
    ASSERT_NE(preview->placeholder(), nullptr);
    // The placeholder itself stays while editing; just the code goes, and the hint points to the
    // Cameras card instead of asking for a scan.
    EXPECT_FALSE(preview->placeholder()->qrSide().has_value());
    EXPECT_EQ(preview->placeholder()->qrCard(), nullptr);
    EXPECT_EQ(preview->placeholder()->hint().text().toStdString(),
              "No cameras paired yet \u2014 open the Cameras card to add one.");

    compositions->setEditing(false);
    settle(*preview);
    EXPECT_NE(preview->topBar(), nullptr);
    EXPECT_NE(preview->bottomBar(), nullptr);
    EXPECT_EQ(preview->editorOverlay(), nullptr);
    EXPECT_TRUE(preview->placeholder()->qrSide().has_value());
    // The first false comes from building the preview, before this test changes anything; the
    // other two are the switch to editing and back.
    EXPECT_EQ(editingCalls, (std::vector<bool>{false, true, false}));
}

TEST_F(LivePreviewTest, TheProgramStandsAtTheOutputsAspectAtTheTop) {
    auto preview = makePreview({1016, 616});
    struct Case {
        OutputConfig::Aspect aspect;
        QRect rect;
    };
    // The 8 px inset leaves 1000 x 600. Widescreen gives 1000 x 9 / 16 = 562.5, rounded to 563.
    // Portrait gives 600 x 9 / 16 = 337.5, rounded to 338, and starts at 8 + (1000 - 337.5) / 2 =
    // 339.25, rounded to 339.
    const std::vector<Case> cases{
        {OutputConfig::Aspect::source, {8, 8, 1000, 600}},
        {OutputConfig::Aspect::widescreen, {8, 8, 1000, 563}},
        {OutputConfig::Aspect::portrait, {8 + 331, 8, 338, 600}},
    };
    // One preview goes through all the aspects, so the picture also has to move when the setting
    // changes, not just at the start.
    for (const auto& c : cases) {
        output.setAspect(c.aspect);
        settle(*preview);
        EXPECT_EQ(program->geometry(), c.rect) << OutputConfig::rawValue(c.aspect);
    }
}

TEST_F(LivePreviewTest, TheQRCardRunsThePairingActionAndAPausedReceiverWithholdsIt) {
    auto preview = makePreview();
    QWidget* card = preview->placeholder()->qrCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(260, 260));
    EXPECT_TRUE(ProbeAnchor::bounds(preview.get(), "preview.placeholder.qr").has_value());
    EXPECT_TRUE(ProbeAnchor::bounds(preview.get(), "preview.placeholder.text").has_value());
    // The card is a plain QWidget without a click handler of its own, so the click has to be
    // picked up around it and passed to onPair.
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(preview->placeholder()->hint().text().toStdString(),
              "Scan the code with a phone to add a camera");
    receiver.paused = true;
    settle(*preview);
    // The card is asked for again, because the pointer taken before the pause must not be relied
    // on after the refresh.
    EXPECT_EQ(preview->placeholder()->qrCard(), nullptr);
    EXPECT_EQ(preview->placeholder()->hint().text().toStdString(),
              "Paused \u2014 press Resume to re-connect");
}

TEST(PreviewPlaceholderStacks, FallBackToWhatFitsAndWhatArtworkThereIs) {
    // This test has no fixture, and Qt needs an application object before the first widget is
    // made.
    testApplication();
    struct Case {
        bool mark, wordmark;
        int height;
        bool showsMark, showsWordmark;
    };
    // 188 px of insets; no QR card maker, so no QR side.
    const std::vector<Case> cases{
        {true, true, 188 + 400, true, true},   {true, true, 188 + 150, false, true},
        {true, true, 188 + 40, false, false},  {false, true, 188 + 400, true, true},
        {true, false, 188 + 400, true, false}, {true, false, 188 + 150, false, false},
    };
    for (const auto& c : cases) {
        PreviewPlaceholder::Inputs inputs;
        inputs.artwork.brandMark = c.mark ? std::optional(artwork(300, 300)) : std::nullopt;
        inputs.artwork.wordmark = c.wordmark ? std::optional(artwork(400, 80)) : std::nullopt;
        inputs.topInset = 58;
        inputs.bottomInset = 130;
        PreviewPlaceholder placeholder(inputs);
        placeholder.resize(800, c.height);
        placeholder.show();
        placeholder.refresh();
        // The message runs the three values together: 11588 means both images at a height of 588.
        EXPECT_EQ(placeholder.showsBrandMark(), c.showsMark) << c.mark << c.wordmark << c.height;
        EXPECT_EQ(placeholder.showsWordmark(), c.showsWordmark) << c.mark << c.wordmark << c.height;
        EXPECT_FALSE(placeholder.qrSide().has_value());
        // The hint stays in the area between the insets, 40 px in from the sides.
        EXPECT_EQ(placeholder.hint().geometry().left(), 40);
    }
}

// Fixture for the bottom bar alone. The callbacks read the fields below at the time of the call,
// so a test changes a field and refreshes instead of building a new bar.
class PreviewBottomBarTest : public LiveStackTest {
protected:
    std::unique_ptr<PreviewBottomBar> makeBar() {
        PreviewBottomBar::Inputs inputs;
        auto double_ = std::make_unique<PreviewPlaybackDouble>();
        double_->active = false;
        double_->at = 10;
        double_->length = 60;
        // Taken before the double is moved into the inputs, since double_ is null afterwards. The
        // pointer is good only as long as the new owner keeps the double alive.
        playback = double_.get();
        inputs.playback = std::move(double_);
        inputs.isRecordingOutput = [this] { return recording; };
        inputs.outputHasAudioTrack = [this] { return hasTrack; };
        AudioHUDChip::Source audio;
        audio.isRunning = [this] { return running; };
        audio.level = [this] { return level; };
        audio.volume = [this] { return volume; };
        // Records the volume without changing the field, so volume() goes on returning 0.8 after
        // the slider moves.
        audio.setVolume = [this](double v) { volumes.push_back(v); };
        inputs.audio = audio;
        inputs.makeTray = [](QWidget* parent) {
            auto* tray = new QWidget(parent);
            tray->setObjectName("tray");
            tray->setFixedHeight(40);
            return tray;
        };
        auto bar = std::make_unique<PreviewBottomBar>(std::move(inputs), *queue);
        bar->resize(900, 200);
        bar->show();
        return bar;
    }

    PreviewPlaybackDouble* playback = nullptr;
    bool recording = false;
    bool hasTrack = true;
    bool running = true;
    double level = 0;
    double volume = 0.8;
    std::vector<double> volumes;
};

TEST_F(PreviewBottomBarTest, HoldsTheScrubberWhilePlayingAndTheAudioChipWhileRecording) {
    auto bar = makeBar();
    ASSERT_NE(bar->tray(), nullptr);
    EXPECT_EQ(bar->scrubber(), nullptr);
    EXPECT_EQ(bar->audioChip(), nullptr);
    playback->active = true;
    recording = true;
    // Both parts appear and disappear on a refresh of the same bar, while the tray stays
    // throughout.
    bar->refresh();
    ASSERT_NE(bar->scrubber(), nullptr);
    ASSERT_NE(bar->audioChip(), nullptr);
    EXPECT_EQ(bar->scrubber()->elapsedText(), "0:10");
    playback->active = false;
    recording = false;
    bar->refresh();
    EXPECT_EQ(bar->scrubber(), nullptr);
    EXPECT_EQ(bar->audioChip(), nullptr);
    EXPECT_NE(bar->tray(), nullptr);
}

TEST_F(PreviewBottomBarTest, TheAudioChipTakesItsFormAndTheSliderStoresTheVolume) {
    using Form = PreviewTopBarItems::AudioForm;
    // Set before the bar is built, so the chip is there without a refresh.
    recording = true;
    auto bar = makeBar();
    // The reference is used again after bar->refresh() below, so the bar has to update this chip
    // in place rather than replace it.
    AudioHUDChip& chip = *bar->audioChip();
    EXPECT_EQ(chip.form(), Form::live);
    EXPECT_TRUE(chip.meter().isVisibleTo(&chip));
    EXPECT_EQ(chip.meter().barWidth(), 3) << "a silent level still draws 3 px";
    EXPECT_EQ(chip.volumeSlider().width(), 70);
    // The slider counts in thousandths: 0.8 stands at 800, and moving to 500 stores 0.5.
    EXPECT_EQ(chip.volumeSlider().value(), 800);
    chip.volumeSlider().setValue(500);
    // A single entry also shows that placing the slider at 800 at the start wasn't written back as
    // a change by the user.
    EXPECT_EQ(volumes, std::vector<double>{0.5});
    level = 2;
    chip.refresh();
    EXPECT_EQ(chip.meter().barWidth(), AudioHUDLevelMeter::meterWidth);
    running = false;
    chip.refresh();
    EXPECT_EQ(chip.form(), Form::silenced);
    // isVisibleTo asks about the meter relative to the chip, so the answer doesn't depend on
    // whether the window itself is on screen.
    EXPECT_FALSE(chip.meter().isVisibleTo(&chip));
    EXPECT_NE(chip.toolTip().indexOf("Settings (Ctrl+,)"), -1);
    // A recording without an audio track stays video-only while audio runs.
    running = true;
    hasTrack = false;
    // Whether there is a track is known to the bar, not to the chip's audio source, so the bar is
    // refreshed here and not the chip.
    bar->refresh();
    EXPECT_EQ(chip.form(), Form::videoOnly);
    EXPECT_FALSE(chip.volumeSlider().isVisibleTo(&chip));
}

}  // namespace
}  // namespace lumetra
