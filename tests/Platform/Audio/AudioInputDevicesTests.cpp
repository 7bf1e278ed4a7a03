/*
 * Checks, on hand-made source lists, which audio sources count as inputs and which one gets pinned
 * for a given choice. The tests need no sound server, since both functions take the list as an
 * argument.
 */
#include "Platform/Audio/AudioInputDevices.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace AudioInputDevices;

// Two entries are usable; the other three each break one rule: no input channels, an empty UID or
// an empty name.
SourceList sampleList() {
    SourceList list;
    list.sources = {
        {"alsa_input.usb-interface", "USB Interface", 2, 48000},
        {"speakers-only", "Speakers", 0, 48000},  // no input channels
        {"", "Nameless UID", 2, 48000},
        {"alsa_input.no-name", "", 1, 44100},
        {"alsa_output.pci.monitor", "Monitor of Built-in Audio", 2, 44100},
    };
    // The default is the monitor of an output, which has input channels and so passes the filter
    // like a real input.
    list.defaultSource = "alsa_output.pci.monitor";
    return list;
}

TEST(AudioInputDevicesTests, ListsInputsWithReadableUIDAndNameInOrder) {
    EXPECT_EQ(inputDevices(sampleList()),
              (std::vector<DeviceInfo>{{"alsa_input.usb-interface", "USB Interface"},
                                       {"alsa_output.pci.monitor", "Monitor of Built-in Audio"}}));
    EXPECT_TRUE(inputDevices(SourceList{}).empty());
}

TEST(AudioInputDevicesTests, PinsTheChosenDeviceElseTheDefaultExplicitly) {
    testing::LogCapture log;
    const SourceList list = sampleList();
    const SourceRecord* chosen = apply({true, "alsa_input.usb-interface"}, list);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->uid, "alsa_input.usb-interface");

    // A choice that is missing from the list falls back to the default and logs that once.
    const SourceRecord* fallback = apply({true, "gone"}, list);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->uid, "alsa_output.pci.monitor");
    EXPECT_EQ(log.count(LogCategory::audio,
                        "program audio: input device UID gone not found — falling back to "
                        "system default"),
              1u);

    const SourceRecord* none = apply({true, std::nullopt}, list);
    ASSERT_NE(none, nullptr);  // no choice pins the default, not merely leaves it
    EXPECT_EQ(none->uid, "alsa_output.pci.monitor");
    // Still the one entry from the missing device: having no choice is normal and is not logged.
    EXPECT_EQ(log.entries().size(), 1u);

    SourceList noDefault = list;
    noDefault.defaultSource.reset();
    EXPECT_EQ(apply({true, "gone"}, noDefault), nullptr);  // left to the server
    // With the first field false nothing is pinned, although the named device is in the list.
    EXPECT_EQ(apply({false, "alsa_input.usb-interface"}, list), nullptr);
}

}  // namespace
}  // namespace lumetra
