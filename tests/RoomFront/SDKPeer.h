/*
 * Lets tests compare the front's bytes with the SDK's own coding by running a node script as a
 * child process. A test first checks that the package and node are present, then encodes requests
 * to bytes or decodes received bytes to JSON. Both directions go through one batch call, which
 * writes the requests to a file, feeds it to the script and reads back one JSON line per answer.
 * Answers are matched to requests by position alone, so order and count must hold throughout.
 */
#pragma once

#include "RoomFront/SDKPackage.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lumetra::testing {

// The phone SDK's own encoder and decoder (tests/peers/sdk_codec.mjs on node, from the pinned
// client package), asked in one batch per call.
class SDKPeer {
public:
    static std::string clientPackage() { return sdkClientPackage(); }
    // Why the SDK cannot run here, or none.
    static std::optional<std::string> missing() {
        if (auto missing = sdkClientPackageMissing())
            return missing;
        if (runProgram("node", {"--version"}).status != 0)
            return "node is not installed";
        return std::nullopt;
    }

    // One answer per request, each {"hex"}, {"json"} or {"error"}.
    std::vector<nlohmann::json> ask(const std::vector<nlohmann::json>& requests) {
        const auto input = folder_.path() / "requests.jsonl";
        {
            std::ofstream out(input);
            // An unindented dump escapes newlines inside strings, so a multi-line SDP still takes
            // exactly one line. The enclosing scope closes and flushes the file before the child
            // reads it.
            for (const auto& request : requests)
                out << request.dump() << "\n";
        }
        const auto script = std::string(LUMETRA_TEST_PEERS_DIR) + "/sdk_codec.mjs";
        // The shell is there only for the stdin redirection. The paths arrive as $0 to $3 rather
        // than inside the command text, so spaces or quotes in them do no harm, and exec makes the
        // exit status node's own.
        const auto run =
            runProgram("sh", {"-c", "exec node \"$0\" \"$1\" \"$2\" < \"$3\"", script,
                              clientPackage(), folder_.path().string(), input.string()});
        EXPECT_EQ(run.status, 0) << run.errors;
        std::vector<nlohmann::json> answers;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty())
                answers.push_back(nlohmann::json::parse(line));
        }
        EXPECT_EQ(answers.size(), requests.size()) << run.errors;
        // The expectation above does not stop the test, so a short batch is padded with null
        // answers to keep one per request.
        answers.resize(requests.size());
        return answers;
    }

    // Bytes the SDK encodes from messages in its JSON form.
    std::vector<std::string> encode(const std::string& type,
                                    const std::vector<nlohmann::json>& messages) {
        std::vector<nlohmann::json> requests;
        for (const auto& message : messages)
            requests.push_back({{"encode", type}, {"json", message}});
        std::vector<std::string> out;
        for (const auto& answer : ask(requests)) {
            EXPECT_TRUE(answer.contains("hex")) << answer.dump();
            // A failed encoding keeps its place as an empty string, so later results stay at their
            // request's index.
            out.push_back(answer.contains("hex") ? fromHex(answer["hex"]) : "");
        }
        return out;
    }
    std::string encode(const std::string& type, const nlohmann::json& message) {
        return encode(type, std::vector<nlohmann::json>{message}).front();
    }

    // Messages the SDK decodes from bytes, in its JSON form (defaults left out).
    std::vector<nlohmann::json> decode(const std::string& type,
                                       const std::vector<std::string>& messages) {
        std::vector<nlohmann::json> requests;
        for (const auto& bytes : messages)
            requests.push_back({{"decode", type}, {"hex", toHex(bytes)}});
        std::vector<nlohmann::json> out;
        for (const auto& answer : ask(requests)) {
            EXPECT_TRUE(answer.contains("json")) << answer.dump();
            out.push_back(answer.value("json", nlohmann::json()));
        }
        return out;
    }
    nlohmann::json decode(const std::string& type, const std::string& bytes) {
        return decode(type, std::vector<std::string>{bytes}).front();
    }

    static std::string toHex(const std::string& bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        // Unsigned, because a negative char would shift to a negative index; byte 0xff gives 15
        // twice, so "ff".
        for (const unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    static std::string fromHex(const std::string& hex) {
        std::string out;
        // Takes whole pairs only: "0fa" yields the single byte 0x0f.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }

private:
    TempDir folder_;
};

}  // namespace lumetra::testing

// Belongs directly in a test's body, since GTEST_SKIP returns only from the function it stands in.
#define SKIP_WITHOUT_SDK()                                           \
    do {                                                             \
        if (const auto why = ::lumetra::testing::SDKPeer::missing()) \
            GTEST_SKIP() << *why;                                    \
    } while (false)
