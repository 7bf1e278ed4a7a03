// The OSC codec against liblo's tools: each datagram that oscsend makes is decoded here and
// handed to a running oscdump, and the two readings must agree.
#include "Control/Transports/OSCCodec.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/RawSocket.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace lumetra {
namespace {

// A UDP port that was free a moment ago.
std::uint16_t freeUDPPort() {
    // The address has port 0, so bind picks a free port and getsockname tells which one. The
    // socket is closed again so that oscdump can bind the port itself.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An argument as oscdump prints it.
std::string printed(const OSCArg& argument) {
    // Large enough for every float32 in "%f" form: the longest has a sign, 39 digits, a point and
    // six decimals.
    char text[64];
    switch (argument.kind) {
        case OSCArg::Kind::int32:
            std::snprintf(text, sizeof text, "%d", std::get<std::int32_t>(argument.value));
            return text;
        case OSCArg::Kind::float32:
            // "%f" gives six decimals, so 0.1 is compared as "0.100000" and small rounding
            // differences beyond that do not count.
            std::snprintf(text, sizeof text, "%f", double(std::get<float>(argument.value)));
            return text;
        case OSCArg::Kind::string:
            return "\"" + std::get<std::string>(argument.value) + "\"";
        case OSCArg::Kind::true_:
            return "#T";
        case OSCArg::Kind::false_:
            return "#F";
        case OSCArg::Kind::nil_:
            return "Nil";
        case OSCArg::Kind::blob:
            // Blobs have no text form here and end as "?", so a case with a blob could not be
            // compared with oscdump's line.
            break;
    }
    return "?";
}

char tagOf(OSCArg::Kind kind) {
    switch (kind) {
        case OSCArg::Kind::int32:
            return 'i';
        case OSCArg::Kind::float32:
            return 'f';
        case OSCArg::Kind::string:
            return 's';
        case OSCArg::Kind::blob:
            return 'b';
        case OSCArg::Kind::true_:
            return 'T';
        case OSCArg::Kind::false_:
            return 'F';
        case OSCArg::Kind::nil_:
            return 'N';
    }
    return '?';
}

// oscdump on a port of its own; its lines without their leading receive time.
class OSCDump {
public:
    // The "-L" option makes oscdump flush each line even though its output is not a terminal.
    // Without it a printed line could sit in its buffer while print() waits.
    OSCDump()
        : port_(freeUDPPort()),
          program_("/usr/bin/oscdump", {"-L", std::to_string(port_)}, folder_.path()) {}

    // Sends until oscdump prints the probe: it is listening.
    bool waitUntilListening() {
        // A complete message of eight bytes: the address "/p" and an empty list of type tags.
        const std::vector<std::uint8_t> probe = {'/', 'p', 0, 0, ',', 0, 0, 0};
        // A datagram sent before oscdump has bound its port is lost, so the probe is sent again on
        // each turn. With 10 ms between turns this gives up after about five seconds.
        for (int attempt = 0; attempt < 500; ++attempt) {
            testing::sendDatagram("127.0.0.1", port_, probe);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!lines().empty()) {
                return true;
            }
        }
        return false;
    }
    // The next line after the datagram reached oscdump.
    std::optional<std::string> print(const std::vector<std::uint8_t>& datagram) {
        // Counted before the send, so that the entry at this index is the first line printed
        // afterwards.
        const std::size_t before = lines().size();
        testing::sendDatagram("127.0.0.1", port_, datagram);
        // Waits about one second in steps of 2 ms, then returns nothing.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (const auto all = lines(); all.size() > before) {
                return all[before];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

private:
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string text = program_.output();
        std::size_t start = 0;
        std::size_t end;
        // Only text up to a newline counts as a line. The tail of a line still being written is
        // left for a later call, so print() cannot return half a line.
        while ((end = text.find('\n', start)) != std::string::npos) {
            const auto line = text.substr(start, end - start);
            const auto space = line.find(' ');  // after the time tag
            // Cuts off the text before the first space, so "<time> /i ii 1 2" becomes "/i ii 1 2".
            // A line without a space is kept whole.
            out.push_back(space == std::string::npos ? line : line.substr(space + 1));
            start = end + 1;
        }
        return out;
    }

    // The order of these members matters. The program is started with the port and the folder, so
    // both must be initialised before it, and it is destroyed before the folder is.
    std::uint16_t port_;
    testing::TempDir folder_;
    testing::ChildProgram program_;
};

TEST(OSCPeers, OscsendDatagramsDecodeAsOscdumpPrintsThem) {
    for (const char* tool : {"/usr/bin/oscsend", "/usr/bin/oscdump"}) {
        if (!std::filesystem::exists(tool)) {
            GTEST_SKIP() << tool << " (liblo-tools) is not installed";
        }
    }
    OSCDump dump;
    ASSERT_TRUE(dump.waitUntilListening());
    struct Case {
        std::vector<std::string> message;  // address, type tags, values
        // Arguments read; a type this codec does not read ends the list there.
        std::size_t kept;
    };
    // T, F and N take no value on the command line, so "fTFN" has one value and four arguments. In
    // "fdi" the d is not read by the codec, so only the float before it is kept.
    const std::vector<Case> cases = {
        {{"/lumetra/style/enable", "sf", "edges", "1.0"}, 2},
        {{"/lumetra/param", "si", "visual.viz-a.gain", "-7"}, 2},
        {{"/lumetra/panic"}, 0},
        {{"/lumetra/clock", "fTFN", "128.3"}, 4},
        {{"/s", "sss", "hi there", "", "caf\xC3\xA9 \xE2\x9C\x93"}, 3},
        {{"/i", "ii", "2147483647", "-2147483648"}, 2},
        {{"/f", "fff", "0.1", "-1e9", "3.5"}, 3},
        {{"/padding/to/eight", "sis", "abc", "1", "abcd"}, 3},
        {{"/d", "fdi", "1.5", "2.25", "3"}, 1},
        {{"/h", "hs", "5", "x"}, 0},
        {{"/c", "ci", "x", "1"}, 0},
        {{"/m", "mf", "01020304", "1"}, 0},
    };
    for (const auto& c : cases) {
        // With "-" in place of a destination, the encoded datagram is taken from oscsend's
        // standard output. The same bytes can then go to the codec and to oscdump.
        std::vector<std::string> arguments = {"-"};
        arguments.insert(arguments.end(), c.message.begin(), c.message.end());
        const auto made = testing::runProgram("/usr/bin/oscsend", arguments, 10);
        ASSERT_EQ(made.status, 0) << c.message[0] << ": " << made.errors;
        const std::vector<std::uint8_t> datagram(made.output.begin(), made.output.end());

        std::vector<OSCMessage> messages;
        ASSERT_FALSE(OSCCodec::decodePacket(datagram, 0, messages));
        ASSERT_EQ(messages.size(), 1u) << c.message[0];
        const auto& decoded = messages[0];
        ASSERT_EQ(decoded.arguments.size(), c.kept) << c.message[0];
        // A message without tags gives an empty string here, so the line for "/lumetra/panic" is
        // expected with a space after the address.
        const std::string tags = c.message.size() > 1 ? c.message[1] : "";
        std::string ours = decoded.address + " " + tags;
        for (std::size_t i = 0; i < decoded.arguments.size(); ++i) {
            EXPECT_EQ(tagOf(decoded.arguments[i].kind), tags[i]) << c.message[0];
            ours += " " + printed(decoded.arguments[i]);
        }

        const auto line = dump.print(datagram);
        ASSERT_TRUE(line) << c.message[0];
        // oscdump also prints the arguments at which the codec stops, so a shortened list can only
        // match the start of its line. The added space makes the last value match in full: "1.5"
        // would not pass for "1.500000".
        if (c.kept == tags.size()) {
            EXPECT_EQ(*line, ours);
        } else {
            EXPECT_TRUE(line->starts_with(ours + " ")) << *line << " / " << ours;
        }
    }
}

}  // namespace
}  // namespace lumetra
