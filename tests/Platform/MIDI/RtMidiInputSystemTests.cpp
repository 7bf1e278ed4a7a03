/*
 * Exercises the MIDI input system against the machine's real ALSA sequencer rather than a fake.
 * The two tests exclude each other: one runs where /dev/snd/seq is missing and expects every setup
 * step to report an error, the other runs where it exists and expects a played note to arrive. The
 * second creates the client, then the virtual destination and the input port, finds the
 * destination's address through aplaymidi, plays a small file into it and polls what the callback
 * stored. Both dispose in the reverse order, the client last.
 */
#include "Platform/MIDI/RtMidiInputSystem.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

bool hasSequencer() {
    return std::filesystem::exists("/dev/snd/seq");
}

TEST(RtMidiInputSystem, WithoutASequencerEveryStepFailsCleanly) {
    if (hasSequencer()) {
        GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
    }
    RtMidiInputSystem system;
    const auto client = system.createClient("Lumetra Control");
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().description.starts_with("ALSA sequencer client failed: "))
        << client.error().description;
    // The prefix alone would satisfy the check above; the greater length demands that a reason
    // follows it.
    EXPECT_GT(client.error().description.size(),
              std::string("ALSA sequencer client failed: ").size());
    // Goes on although there is no client: each later step has to return its own error, with its
    // own prefix, instead of relying on the caller to stop.
    const auto destination = system.createVirtualDestination("Lumetra Control", {});
    ASSERT_FALSE(destination);
    EXPECT_TRUE(destination.error().description.starts_with("virtual destination failed: "));
    const auto port = system.createInputPort("Lumetra Input", {});
    ASSERT_FALSE(port);
    EXPECT_TRUE(port.error().description.starts_with("input port failed: "));
    EXPECT_TRUE(system.sourceNames().empty());
    EXPECT_FALSE(system.connectSource("Midi Through:Midi Through Port-0 14:0"));
    // Nothing was connected or created, so these calls must simply return.
    system.disconnectSource("Midi Through:Midi Through Port-0 14:0");
    system.disposeInputPort();
    system.disposeVirtualDestination();
    system.disposeClient();
}

// A format 0 file with one note-on and its note-off.
std::vector<char> oneNoteFile() {
    // Each event starts with its delay in ticks: note 60 goes on at velocity 100 at once, off 0x10
    // = 16 ticks later, then the end-of-track event follows. At 96 ticks per quarter note and the
    // default tempo of 120 beats per minute, 16 ticks last about 83 ms.
    const std::vector<unsigned char> track{0x00, 0x90, 60,   100,  0x10, 0x80,
                                           60,   0,    0x00, 0xFF, 0x2F, 0x00};
    // The track length is a four-byte big-endian number of which only the last byte is filled in,
    // so the track must stay below 256 bytes.
    std::vector<unsigned char> bytes{
        'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, std::uint8_t(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    return {bytes.begin(), bytes.end()};
}

// The "client:port" of the port named name in aplaymidi's list, or empty.
std::string portAddress(const std::string& name) {
    std::FILE* list = ::popen("aplaymidi -l 2>/dev/null", "r");
    if (!list) {
        return {};
    }
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, list)) {
        text += buffer;
    }
    ::pclose(list);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The port name is the last column and the address the first, so a line such as "128:0
        // Lumetra Control Lumetra Control" matches at its end and yields "128:0".
        if (line.size() >= name.size() && line.ends_with(name)) {
            std::istringstream fields(line);
            std::string address;
            fields >> address;
            return address;
        }
    }
    return {};
}

TEST(RtMidiInputSystem, AMIDIFilePlayedIntoTheVirtualDestinationArrives) {
    if (!hasSequencer()) {
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    }
    if (std::system("command -v aplaymidi >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "aplaymidi (alsa-utils) is not installed";
    }
    // The callback refers to both of these, so they are declared before the system and destroyed
    // after it.
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> received;
    RtMidiInputSystem system;
    ASSERT_TRUE(system.createClient("Lumetra Control"));
    ASSERT_TRUE(system.createVirtualDestination(
        "Lumetra Control", [&](std::span<const std::uint8_t> message, double time) {
            EXPECT_GT(time, 0);
            std::lock_guard guard(lock);
            received.emplace_back(message.begin(), message.end());
        }));
    // This callback drops its messages, so whatever lands in received came through the virtual
    // destination.
    ASSERT_TRUE(system.createInputPort("Lumetra Input", [](auto, double) {}));
    const std::string address = portAddress("Lumetra Control");
    ASSERT_FALSE(address.empty());

    testing::TempDir dir;
    const auto path = dir / "note.mid";
    const auto file = oneNoteFile();
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    ASSERT_EQ(std::system(("aplaymidi -p " + address + " " + path.string()).c_str()), 0);

    // A real device: wait for the sequencer to deliver.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::vector<std::uint8_t> noteOn{0x90, 60, 100};
    bool arrived = false;
    // Looks for the note-on anywhere in the list, since other messages may come before it. The
    // inner scope releases the lock before yielding, so that the callback can get in.
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(lock);
            arrived = std::find(received.begin(), received.end(), noteOn) != received.end();
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(arrived);
    system.disposeInputPort();
    system.disposeVirtualDestination();
    system.disposeClient();
}

}  // namespace
}  // namespace lumetra
