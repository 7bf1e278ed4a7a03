/*
 * Takes a stream from typed settings to a failed connection through the real widgets and checks
 * that the settings sheet and the preview's chip agree with the output. Both views share one
 * StreamOutput; the sheet changes it and the chip only reflects it. The publisher is a fake whose
 * state the test reports by hand. Time and queued work move only when the manual queue is pumped,
 * so views that refresh later are polled while the queue runs.
 */
#include "Output/Stream/FakeStreamPublisher.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Settings/Qt/SettingsSheet.h"
#include "UI/Output/Qt/StreamChipView.h"
#include "UI/Output/Qt/StreamSettingsSection.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Finds a child by object name. ASSERT_NE needs a void function, so a missing widget is recorded
// by name and null is returned; callers that use the result at once rely on the name being there.
template <typename T>
T* probed(QWidget* root, const QString& name) {
    auto* widget = root->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

TEST(StreamSettingsSectionTests, GoingLiveThroughTheSheetLightsTheChipAndAFailureGreysIt) {
    testing::testApplication();
    ManualMainQueue queue;
    // The queue takes this thread as its own before the output and the views are built on it.
    queue.adoptCurrentThread();
    lumetra::testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    lumetra::testing::FakePublisherFactory publishers;
    auto env = lumetra::testing::smallStreamEnvironment(queue, defaults, dir / "data", publishers);
    auto output = StreamOutput::make(std::move(env));

    QWidget preview;
    preview.resize(640, 360);
    // The strip sits on the preview, a separate widget from the sheet, so the two can only agree
    // through the output.
    StreamChipStrip strip(output, &preview, &queue);
    preview.show();
    SettingsSheet sheet(output, false, nullptr, &queue);
    sheet.show();
    EXPECT_EQ(sheet.width(), SettingsSheet::sheetWidth);
    EXPECT_TRUE(ProbeAnchor::bounds(&sheet, "settings.title"));
    EXPECT_TRUE(ProbeAnchor::bounds(&sheet, "settings.close"));

    auto* service = probed<QWidget>(&sheet, "settings.stream.service");
    // Index 2 depends on the order of the service buttons; a new service ahead of Custom would
    // shift it.
    service->findChildren<QAbstractButton*>()[2]->click();  // Custom
    auto* address = probed<QWidget>(&sheet, "settings.stream.url")->findChild<QLineEdit*>();
    ASSERT_NE(address, nullptr);
    // A scheme other than rtmp or rtmps has to raise the address warning while typing.
    QTest::keyClicks(address, "ftp://x");
    EXPECT_TRUE(sheet.findChild<QLabel*>() != nullptr);
    EXPECT_TRUE(sheet.streamSection()->presenter().urlProblem());
    address->clear();
    QTest::keyClicks(address, "rtmp://127.0.0.1:1935/live");
    // No Enter and no focus change came before this, so the address reaches the settings as it is
    // typed.
    EXPECT_EQ(output->settings().url, "rtmp://127.0.0.1:1935/live");
    EXPECT_EQ(defaults.string(StreamSettings::serviceKey), "custom");

    auto* key = probed<QLineEdit>(&sheet, "settings.stream.key");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    QTest::keyClicks(key, "pasted-widget-key");
    auto* goLive = probed<QAbstractButton>(&sheet, "settings.button.goLive");
    EXPECT_EQ(goLive->text(), "Go live");
    // One press saves the typed key and starts the stream. The field is emptied, and key and
    // address are locked until the stream ends.
    goLive->click();
    EXPECT_EQ(output->state(), StreamPublisherState::connecting());
    EXPECT_EQ(key->text(), "");
    EXPECT_EQ(key->placeholderText(), "Key saved — paste to replace");
    EXPECT_FALSE(key->isEnabled());
    EXPECT_FALSE(address->isEnabled());
    EXPECT_EQ(goLive->text(), "Stop");
    // The output is already connecting, but the chip shows only after queued work has run, so the
    // queue is pumped inside the wait.
    ASSERT_TRUE(lumetra::testing::runUntil([&] {
        queue.runUntilIdle();
        return strip.chip()->isVisible();
    }));
    EXPECT_EQ(strip.chip()->model().text, "LIVE");
    EXPECT_EQ(strip.chip()->model().tint, StreamChipModel::Tint::amber);
    EXPECT_EQ(strip.chip()->model().tooltip, "Connecting to 127.0.0.1…");
    EXPECT_TRUE(ProbeAnchor::bounds(&preview, "chip.stream"));

    // Frames until the encoder's parameter sets make the publisher, which then refuses.
    std::int64_t tick = 0;
    // The limit of 40 frames, about 1.3 s of queue time, keeps the loop finite if no publisher is
    // ever made. drain() lets the session finish each frame before the next check.
    for (int i = 0; i < 40 && !publishers.last(); ++i) {
        queue.advance(1.0 / 30);
        output->feed(tick += 2, std::nullopt);
        output->session()->drain();
    }
    ASSERT_TRUE(publishers.last());
    publishers.last()->report(StreamPublisherState::failed("NetStream.Publish.BadName"));
    queue.runUntilIdle();
    ASSERT_TRUE(lumetra::testing::runUntil([&] {
        queue.runUntilIdle();
        return strip.chip()->model().tint == StreamChipModel::Tint::grey;
    }));
    EXPECT_EQ(strip.chip()->model().text, "STREAM");
    EXPECT_EQ(strip.chip()->model().tooltip,
              "Stream failed: wrong stream key. Open Settings → STREAM to try again.");
    // The sheet's status label is waited for separately, since the chip turning grey does not
    // prove that the sheet has refreshed.
    ASSERT_TRUE(lumetra::testing::runUntil([&] {
        queue.runUntilIdle();
        return probed<QLabel>(&sheet, "settings.stream.status")->text() ==
               "Failed: wrong stream key";
    }));
    EXPECT_EQ(goLive->text(), "Go live");
    // The key is in no widget's text.
    for (auto* edit : sheet.findChildren<QLineEdit*>()) {
        EXPECT_FALSE(edit->text().contains("pasted-widget-key"));
    }
    for (auto* label : sheet.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains("pasted-widget-key"));
    }
}

}  // namespace
}  // namespace lumetra
