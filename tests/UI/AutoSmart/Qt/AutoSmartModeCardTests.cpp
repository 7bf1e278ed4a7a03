/*
 * Drives the real card and its two sheets through their widgets, over a real pipeline with a fake
 * audio input and a tap clock the test moves by hand. Clicks take effect at once, while a change
 * made directly on the pipeline reaches the card on the next turn of the queue, so those tests run
 * the queue before they look. The tuning sheet writes to the director as its controls move; the
 * look pool sheet stores its selection only through its save button.
 */
#include "UI/AutoSmart/Qt/AutoSmartModeCard.h"

#include "LiveStack/AutoSmartModeDirector.h"
#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "Styles/Style.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/AutoSmart/AutoSmartLibrarySheetModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
namespace Settings = AutoSmartModeLibrarySettings;

// A start succeeds at once even when a failure is set; the two are independent, so a test can have
// the input switched on and failing together.
struct FakeAudio final : AutoSmartAudioControl {
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    bool isStarting() const override { return false; }
    bool permissionDenied() const override { return false; }
    bool hasStableGrid() const override { return false; }
    double bpm() const override { return 0; }
    std::optional<std::string> startFailure() const override { return failure; }
    bool running = false;
    std::optional<std::string> failure;
};

class PlainStyle final : public Style {
public:
    explicit PlainStyle(std::string id) : id_(std::move(id)) {}
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return id_; }
    // Hands the image back unchanged, as these tests look only at which filters exist.
    Image apply(const Image& image, const StyleContext&) override { return image; }

private:
    std::string id_;
};

class AutoSmartCardWidgetTest : public testing::LiveStackTest {
protected:
    // Read for the taps only; the director runs on the queue's clock, which this does not move.
    double now = 50;
    // Not owned: null until makeCard, and valid only while that card lives.
    FakeAudio* audio = nullptr;
    std::shared_ptr<AutoSmartModeDirector> director;

    void SetUp() override {
        LiveStackTest::SetUp();
        director = std::make_shared<AutoSmartModeDirector>(
            AutoSmartModeDirector::Dependencies{.queue = queue.get(),
                                                .now = queue->clock(),
                                                .draw = [] { return 0.5; },
                                                .defaults = &defaults});
        // The factory hands out the one shared director every time, so the tests inspect the very
        // object the pipeline uses.
        catalogue.effects.push_back({"auto-smart-mode",
                                     "AutoSmartModeDirector",
                                     {},
                                     [d = director](const EffectArguments&) { return d; }});
        for (const char* id : {"passthrough", "thermal", "bloom", "film-grain"}) {
            // The factory keeps only the pointer, which is enough because a string literal lives
            // as long as the program.
            catalogue.styles.push_back(
                {id, "PlainStyle", id, {}, [id] { return std::make_shared<PlainStyle>(id); }});
        }
        // Comes last, once the catalogue holds the director and the filters the pipeline is built
        // from.
        buildPipeline();
    }

    std::unique_ptr<AutoSmartModeCard> makeCard() {
        auto fake = std::make_unique<FakeAudio>();
        // Taken before the move, which leaves the unique_ptr empty.
        audio = fake.get();
        // The clock reads the fixture's now at each call, so the card must not outlive the
        // fixture.
        return std::make_unique<AutoSmartModeCard>(*pipeline, std::move(fake), defaults, *queue,
                                                   std::vector<ObservableObject*>{pipeline.get()},
                                                   [this] { return now; });
    }
};

TEST_F(AutoSmartCardWidgetTest, TheSwitchesTapAndReadoutDriveThePipeline) {
    auto card = makeCard();
    card->show();
    card->autoSmartSwitch()->click();
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("auto-smart-mode"));
    card->audioSwitch()->click();
    EXPECT_TRUE(audio->running);
    card->autoSmartSwitch()->click();
    EXPECT_FALSE(audio->running);
    EXPECT_FALSE(card->audioSwitch()->isChecked());

    // The clicks fall at 50, 50.5, 51 and 51.5, so each interval is 0.5 s and 60 / 0.5 gives the
    // 120 expected below.
    for (int i = 0; i < 4; ++i) {
        static_cast<QPushButton*>(card->tapButton())->click();
        now += 0.5;
    }
    EXPECT_EQ(card->readoutLabel()->text(), "120 BPM");
    // A change from outside redraws on the next turn of the queue.
    pipeline->setEffectEnabled("auto-smart-mode", true);
    queue->runUntilIdle();
    EXPECT_TRUE(card->autoSmartSwitch()->isChecked());
}

TEST_F(AutoSmartCardWidgetTest, AnInputThatCannotStartSaysWhyUnderItsSwitch) {
    auto card = makeCard();
    // A widget inside a hidden window is never visible, so without this the label checks would
    // fail or prove nothing.
    card->show();
    audio->failure = "no connection to the sound server: Connection refused";
    queue->runUntilIdle();
    EXPECT_FALSE(card->audioProblemLabel()->isVisible()) << "said only while the input is on";
    card->audioSwitch()->click();
    EXPECT_TRUE(card->audioProblemLabel()->isVisible());
    EXPECT_EQ(card->audioProblemLabel()->text().toStdString(),
              "Audio input could not start: no connection to the sound server: Connection "
              "refused. Trying again\u2026");
    // Clearing the fake's failure announces nothing, so the label would stay until something else
    // causes a redraw.
    audio->failure.reset();
    pipeline->setEffectEnabled("auto-smart-mode", true);  // any change redraws
    queue->runUntilIdle();
    EXPECT_FALSE(card->audioProblemLabel()->isVisible());
}

TEST_F(AutoSmartCardWidgetTest, TheTuningSheetWritesTheDirector) {
    auto card = makeCard();
    std::unique_ptr<QDialog> sheet(card->makeTuningSheet());
    // The unique_ptr owns the sheet; if closing deleted it as well, it would be freed twice.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(sheet->width(), 420);
    const auto sliders = sheet->findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 3);
    // The slider moves in whole steps, and 1000 of them stand for the value 1.0.
    sliders[0]->setValue(1000);
    EXPECT_DOUBLE_EQ(director->sensitivity, 1.0);
    const auto toggles = sheet->findChildren<QCheckBox*>();
    ASSERT_EQ(toggles.size(), 3);
    // Picked by position: the third box has to remain the one for boldLooks.
    toggles[2]->setChecked(true);
    EXPECT_EQ(director->boldLooks, 1.0);
}

TEST_F(AutoSmartCardWidgetTest, TheLookPoolSheetSavesOnlyOnSave) {
    {
        AutoSmartLibrarySheet sheet(*pipeline, defaults);
        EXPECT_EQ(sheet.width(), 620);
        sheet.model().toggle("thermal");
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the dialog has handled Escape by the
        // time it is destroyed.
        QApplication::sendEvent(&sheet, &escape);
    }
    // The key is missing altogether: closing does not even store the defaults the sheet opened
    // with.
    EXPECT_FALSE(defaults.contains(std::string(Settings::styleIDsKey)));

    AutoSmartLibrarySheet sheet(*pipeline, defaults);
    sheet.searchField()->setText("zzz");
    const auto labels = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "NO MATCHES"; }));
    // The search still hides every look, yet the whole selection is saved. The button is found by
    // its object name, so renaming it breaks this line.
    sheet.findChild<QPushButton*>("autoSmartSave")->click();
    // The defaults that exist here, in library order.
    EXPECT_THAT(Settings::load(defaults).styleIDs, ElementsAre("thermal", "bloom", "film-grain"));
}

}  // namespace
}  // namespace lumetra
