/*
 * Runs the card's model against a real pipeline and director, with a fake in place of the audio
 * input, and checks the plain functions that give its colours and texts. The model edits the
 * pipeline's set of enabled effects, starts and stops the audio, turns taps into a tempo and
 * writes tuning values to the director. The fixture builds these in order, since the pipeline
 * needs the filled catalogue and the card needs the pipeline.
 */
#include "UI/AutoSmart/AutoSmartCardModel.h"

#include "LiveStack/AutoSmartModeDirector.h"
#include "Styles/PipelineTestLooks.h"
#include "UI/Kit/Theme.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Counts the calls but leaves running as it is, so a test sets the engine's state itself.
struct FakeAudio final : AutoSmartAudioControl {
    void start() override { ++starts; }
    void stop() override { ++stops; }
    bool isRunning() const override { return running; }
    bool isStarting() const override { return starting; }
    bool permissionDenied() const override { return denied; }
    bool hasStableGrid() const override { return stable; }
    double bpm() const override { return tempo; }

    int starts = 0, stops = 0;
    bool running = false, starting = false, denied = false, stable = false;
    double tempo = 0;
};

class AutoSmartCardTest : public testing::PipelineFixture {
protected:
    testing::TestCatalogue looks;
    // The manual clock and a draw fixed at 0.5 keep the director repeatable. This initialiser runs
    // before SetUp, when the base fixture's members already exist.
    std::shared_ptr<AutoSmartModeDirector> director = std::make_shared<AutoSmartModeDirector>(
        AutoSmartModeDirector::Dependencies{.queue = queue.get(),
                                            .now = queue->clock(),
                                            .draw = [] { return 0.5; },
                                            .defaults = &defaults});
    std::unique_ptr<StylePipeline> pipeline;
    FakeAudio audio;
    std::unique_ptr<AutoSmartCardModel> card;

    void SetUp() override {
        PipelineFixture::SetUp();
        // The pipeline gets the same director the test holds, so what the card writes can be read
        // from it directly.
        looks.style(makeStyle("passthrough")).effect(director);
        pipeline = build(looks.catalogue);
        card = std::make_unique<AutoSmartCardModel>(*pipeline, audio);
    }
};

TEST_F(AutoSmartCardTest, TapTempoTakesTheMeanOfTheRecentIntervals) {
    struct Case {
        std::string name;
        std::vector<double> presses;
        // The tempo after the last press, and the re-anchorings (taps that hand the tempo on).
        double bpm;
        int anchors;
    };
    // For "old taps fall out" the taps at 1.0, 1.5, 2.0 and 3.0 count: their intervals average 2/3
    // s, and 60 / (2/3) is 90, where all six taps would give 0.6 s and 100. In "the bounce
    // measures nothing", counting from the bounce at 0.1 would give 0.5 s and 120. A gap of 2.0 s
    // neither sets the tempo nor re-anchors, while 2.5 s re-anchors only.
    const std::vector<Case> cases = {
        {"four taps half a second apart", {0, 0.5, 1.0, 1.5}, 120, 4},
        {"a bounce is ignored", {0, 0.1}, 100, 1},
        {"the bounce measures nothing", {0, 0.1, 0.6}, 100, 2},
        {"old taps fall out", {0, 0.5, 1.0, 1.5, 2.0, 3.0}, 90, 6},
        {"seven taps", {0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}, 120, 7},
        {"two seconds is too slow", {0, 2.0}, 100, 1},
        {"two and a half only re-anchors", {0, 2.5}, 100, 2},
        {"1.5 s counts", {0, 1.5}, 40, 2},
        {"0.25 s does not", {0, 0.25}, 100, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from 100, which is therefore also what remains when the taps set no
        // tempo.
        pipeline->setTappedTempo(100);
        // Read after the tempo is set, so that only the taps' own re-anchorings are counted.
        const auto revision = pipeline->beatAnchorRevision();
        AutoSmartCardModel fresh(*pipeline, audio);
        for (double t : c.presses) {
            fresh.tapTempo(5000 + t);
        }
        EXPECT_NEAR(pipeline->bpm(), c.bpm, 1e-9) << c.name;
        EXPECT_EQ(pipeline->beatAnchorRevision() - revision, c.anchors) << c.name;
    }
    TapTempo taps;
    // Presses 0.3 s apart are too far apart to be dropped as bounces, so it is the capacity that
    // limits the list.
    for (int i = 0; i < 9; ++i) {
        taps.press(i * 0.3, 120);
    }
    EXPECT_EQ(taps.times().size(), TapTempo::capacity);
}

TEST_F(AutoSmartCardTest, TheAudioSymbolAndTempoReadout) {
    struct Case {
        bool denied, mic, stable, running, starting;
        Color tint;
    };
    // The order of precedence: a denied permission wins over all else, then a switched-off input
    // is faint even with a stable grid, then a stable grid is live, then running or starting is
    // blue. An input that is on but neither running nor starting warns.
    const std::vector<Case> cases = {
        {true, false, false, false, false, Theme::warn},
        {true, true, true, true, false, Theme::warn},
        {false, false, true, true, false, Theme::textFaint},
        {false, true, true, true, false, Theme::live},
        {false, true, false, true, false, Theme::brandBlue},
        {false, true, false, false, true, Theme::brandBlue},
        {false, true, false, false, false, Theme::warn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioTint(c.denied, c.mic, c.stable, c.running, c.starting), c.tint)
            << c.denied << c.mic << c.stable << c.running << c.starting;
    }
    const auto analysed = tempoReadout(true, 127.5, 90);
    EXPECT_EQ(analysed.text, "128 BPM");
    EXPECT_EQ(analysed.colour, Theme::live);
    EXPECT_EQ(analysed.tooltip, "Detected tempo from Audio input");
    const auto manual = tempoReadout(false, 127.5, 90.4);
    EXPECT_EQ(manual.text, "90 BPM");
    EXPECT_EQ(manual.colour, Theme::textDim);
    // Halves round away from zero; rounding to even would show -2 here.
    EXPECT_EQ(tempoReadout(false, 0, -2.5).text, "-3 BPM");
    EXPECT_EQ(AutoSmartCardText::countLine(3, 5), "3 filters / 5 effects");
    EXPECT_EQ(sliderValueText(autoSmartSliderRows[0], 0.6), "60%");
    EXPECT_EQ(sliderValueText(autoSmartSliderRows[1], 14), "14s");
}

TEST_F(AutoSmartCardTest, SwitchesEditTheEnabledSetAndStopTheAnalysis) {
    card->shown();
    EXPECT_FALSE(card->micEnabled());
    card->setAutoSmartEnabled(true);
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("auto-smart-mode"));
    EXPECT_EQ(audio.starts, 0);  // on does not start the analysis
    card->setMicEnabled(true);
    EXPECT_EQ(audio.starts, 1);
    card->setAutoSmartEnabled(false);
    EXPECT_FALSE(card->isAutoSmartEnabled());
    EXPECT_FALSE(card->micEnabled());
    EXPECT_EQ(audio.stops, 1);
    card->setAutoSmartEnabled(true);
    // Switching on again does not bring the audio switch back; it has to be set anew.
    EXPECT_FALSE(card->micEnabled());
    EXPECT_EQ(audio.starts, 1);
    // Off with the audio switch off leaves the engine alone.
    card->setAutoSmartEnabled(false);
    EXPECT_EQ(audio.stops, 1);
    // The switch follows the set whoever changes it; shown takes the engine's state.
    pipeline->setEffectEnabled("auto-smart-mode", true);
    EXPECT_TRUE(card->isAutoSmartEnabled());
    // The engine runs without the card having started it, and the card learns of it when shown.
    audio.running = true;
    card->shown();
    EXPECT_TRUE(card->micEnabled());
}

TEST_F(AutoSmartCardTest, TuningWritesTheDirectorAndAnnouncesIt) {
    ASSERT_TRUE(card->hasDirector());
    // Discards what the set-up announced, so that the 1 below belongs to setParameter.
    delivered();
    card->setParameter("sensitivity", 0.9);
    EXPECT_EQ(director->sensitivity, 0.9);
    EXPECT_EQ(delivered(), 1);
    // Options are stored as numbers and read as on from 0.5 upwards. The card keeps no copy: a
    // direct write to the director shows at once.
    for (auto [value, on] : std::vector<std::pair<double, bool>>{{0.5, true}, {0.49, false}}) {
        director->boldLooks = value;
        EXPECT_EQ(card->option("boldLooks"), on) << value;
    }
    card->setOption("allowZoom", false);
    EXPECT_EQ(director->allowZoom, 0.0);
    card->setOption("allowZoom", true);
    EXPECT_EQ(director->allowZoom, 1.0);
    // Two changes before the queue runs arrive as one announcement.
    EXPECT_EQ(delivered(), 1);

    // Without a director only the header shows, and the switch still edits the set.
    testing::TestCatalogue bare;
    bare.style(makeStyle("passthrough"));
    auto other = build(bare.catalogue);
    AutoSmartCardModel lone(*other, audio);
    EXPECT_FALSE(lone.hasDirector());
    EXPECT_EQ(lone.parameter("sensitivity"), std::nullopt);
    lone.setAutoSmartEnabled(true);
    EXPECT_TRUE(other->enabledEffectIDs().contains("auto-smart-mode"));
}

}  // namespace
}  // namespace lumetra
