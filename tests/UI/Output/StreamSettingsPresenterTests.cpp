/*
 * Runs the stream settings logic without widgets, against a real StreamOutput, key store and
 * defaults file in a temporary folder. The presenter reads its state from the output and writes
 * back to it. A press of the toggle saves a typed key, then checks the address and the key, and
 * then starts, or it stops a stream that is on. The tests follow the error texts through that
 * order, the life of a saved key, and the effect of an override key.
 */
#include "Output/Stream/FakeStreamPublisher.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/StreamSettingsPresenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumetra {
namespace {

// Order matters here: defaults and keys are built from dir, so dir comes before them, and output
// comes last so that its pointer is released before the things it was built on. Presenters take a
// reference to the output, so the harness has to be declared ahead of them.
struct SectionHarness {
    ManualMainQueue queue;
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    StreamKeyStore keys{dir / "data"};
    testing::FakePublisherFactory publishers;
    std::shared_ptr<StreamOutput> output;

    explicit SectionHarness(std::optional<DevStreamOverride> devOverride = std::nullopt) {
        queue.adoptCurrentThread();
        // The output gets the same folder as keys, so a test can read back from keys what the
        // output saved.
        auto env = testing::smallStreamEnvironment(queue, defaults, keys.directory(), publishers);
        env.devOverride = std::move(devOverride);
        output = StreamOutput::make(std::move(env));
    }
    // Replaces the whole settings value, so it also switches the service back to custom.
    void custom(const std::string& url) {
        output->setSettings({StreamService::custom, url, StreamPreset::p1080_30});
    }
};

TEST(StreamSettingsPresenterTests, StartErrorsShowInTheStatusLineUntilTheNextPress) {
    SectionHarness h;
    StreamSettingsPresenter section(*h.output, false);
    section.appear();
    // With the address empty and no key saved, the address is what gets reported: it is checked
    // first.
    h.custom("");
    section.toggle();
    EXPECT_EQ(section.statusText(), "Enter a stream address first");
    EXPECT_TRUE(section.statusShowsError());
    EXPECT_EQ(section.toggleLabel(), "Go live");
    // Wrong scheme, no host, no path and port 0. All four give the one message, even where the
    // scheme is right.
    for (const char* bad : {"http://h/live", "rtmp:///live", "rtmp://h", "rtmp://h:0/x"}) {
        h.custom(bad);
        EXPECT_TRUE(section.urlProblem()) << bad;
        section.toggle();
        EXPECT_EQ(section.statusText(), "The address must start with rtmp:// or rtmps://") << bad;
    }
    h.custom("rtmp://127.0.0.1/live");
    // The warning follows the current address, while the status text belongs to the last press;
    // that is why the two disagree here.
    EXPECT_FALSE(section.urlProblem());
    // The error stays until the next press.
    EXPECT_EQ(section.statusText(), "The address must start with rtmp:// or rtmps://");
    section.toggle();
    // The address now passes, so the same press gets as far as the missing key and the output
    // stays off.
    EXPECT_EQ(section.statusText(), "Enter a stream key first");
    EXPECT_EQ(h.output->state(), StreamPublisherState::off());

    // A platform service hides the warning of a stored bad custom address.
    h.custom("ftp://x");
    // Only the service is changed in this copy. The bad address stays stored beneath it, so the
    // warning returns as soon as custom is chosen again.
    auto settings = h.output->settings();
    settings.service = StreamService::twitch;
    h.output->setSettings(settings);
    EXPECT_FALSE(section.urlProblem());
    EXPECT_EQ(section.fixedAddress(), ingestAddress(StreamService::twitch));
    settings.service = StreamService::custom;
    h.output->setSettings(settings);
    EXPECT_TRUE(section.urlProblem());
}

TEST(StreamSettingsPresenterTests, ATypedKeyIsSavedByGoLiveAndTheControlsLockWhileOn) {
    SectionHarness h;
    StreamSettingsPresenter section(*h.output, true);
    section.appear();
    EXPECT_FALSE(section.keySaved());
    EXPECT_EQ(section.keyPlaceholder(), "Stream key");
    h.custom("rtmp://127.0.0.1/live");
    section.setKeyText("   ");
    section.commitKey();  // blank: nothing changes
    EXPECT_EQ(section.keyText(), "   ");
    EXPECT_FALSE(h.keys.load());

    // The space and the line break around a pasted key are trimmed before saving: the store holds
    // "pasted-key".
    section.setKeyText(" pasted-key\n");
    section.toggleShowKey();
    EXPECT_EQ(section.showKeyLabel(), "Hide");
    // No commitKey() first: the press saves the key itself. It also empties the field and hides
    // the key again, so the next key typed is not shown in clear.
    section.toggle();
    EXPECT_EQ(h.keys.load(), "pasted-key");
    EXPECT_EQ(section.keyText(), "");
    EXPECT_FALSE(section.showKey());
    EXPECT_TRUE(section.keySaved());
    EXPECT_EQ(section.keyPlaceholder(), "Key saved — paste to replace");
    EXPECT_TRUE(section.isOn());
    EXPECT_FALSE(section.controlsEnabled());
    EXPECT_EQ(section.toggleLabel(), "Stop");
    EXPECT_EQ(section.statusText(), "Connecting…");
    EXPECT_FALSE(section.statusShowsError());
    EXPECT_EQ(section.audioLine(), "Audio: program (Audio out is on)");
    // The same call stops a stream that is on, which also unlocks the controls.
    section.toggle();
    EXPECT_EQ(h.output->state(), StreamPublisherState::off());
    EXPECT_TRUE(section.controlsEnabled());
    EXPECT_EQ(section.statusText(), "Off");

    section.forget();
    EXPECT_FALSE(section.keySaved());
    // Forgetting removes the key's file, not just its contents.
    EXPECT_FALSE(std::filesystem::exists(h.keys.file()));
}

TEST(StreamSettingsPresenterTests, AFailedSaveShowsItsErrorUnlessTheStartThenSucceeds) {
    SectionHarness h;
    StreamSettingsPresenter section(*h.output, false);
    h.custom("rtmp://127.0.0.1/live");
    // A file where the key folder should be: every save fails.
    std::filesystem::remove_all(h.keys.directory());
    { std::ofstream(h.keys.directory()) << "x"; }
    section.setKeyText("new-key");
    section.commitKey();
    EXPECT_EQ(section.statusText(), "Could not save the key on this computer");
    // A failed save leaves the typed key in the field, so the operator does not have to paste it
    // again.
    EXPECT_EQ(section.keyText(), "new-key");
    section.toggle();  // no older key: the start error replaces the save error
    EXPECT_EQ(section.statusText(), "Enter a stream key first");

    // With an override key the start goes ahead and the error clears.
    SectionHarness withOverride(DevStreamOverride{std::nullopt, "dev-key", false, std::nullopt});
    StreamSettingsPresenter overridden(*withOverride.output, false);
    overridden.appear();
    // Nothing was saved in this harness; the override alone counts as a saved key, and so forget()
    // cannot clear it.
    EXPECT_TRUE(overridden.keySaved());
    overridden.forget();
    EXPECT_TRUE(overridden.keySaved());
    withOverride.custom("rtmp://127.0.0.1/live");
    overridden.toggle();
    EXPECT_TRUE(overridden.isOn());
    EXPECT_FALSE(overridden.startError());
    // The start succeeded, so the stream is ended before the harness goes away.
    withOverride.output->stop();
}

}  // namespace
}  // namespace lumetra
