/*
 * Exercises how the media server's key pair is made, stored, repaired and reread, and how the
 * Janus configuration is rendered from it. The fixture tests work on real files in a temporary
 * folder and mostly build a new store for each step, so whatever a later step sees must have come
 * from outside the earlier object. The writer, environment, random source and ports are injected,
 * which lets a test count or fail the work. Trouble is observed in two places: the
 * configWriteError that prepare returns and the issues gathered by the shared PersistenceHealth.
 * The rendering tests at the end call static functions and read no files.
 */
#include "MediaServer/ServerCredentialsStore.h"

#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/FileSystem.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

namespace lumetra {
namespace {

using testing::TempDir;

// Gives the permission bits alone. A path that cannot be examined gives -1, which equals no mode,
// so a missing file fails the comparison instead of passing by chance.
int modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    // The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600, and a
    // folder can be compared in the same way.
    return info.st_mode & 0777;
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// store reads it. Opening truncates, so a second call replaces the earlier content.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Wraps the real secret writer with a counter and a failure switch. Both sit behind shared
// pointers because the returned function is copied into the store: the test and the store then
// look at the same values, and a change to the switch reaches writers already handed out.
struct CountingWriter {
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    std::shared_ptr<bool> fail = std::make_shared<bool>(false);
    ServerCredentialsStore::Writer writer() const {
        return [writes = writes, fail = fail](
                   std::span<const std::uint8_t> bytes,
                   const std::filesystem::path& target) -> std::expected<void, std::string> {
            // The failure comes before the increment, so the count covers only calls passed on to
            // the real writer.
            if (*fail)
                return std::unexpected(std::string("disk full"));
            ++*writes;
            return ServerCredentialsStore::writeSecretFile(bytes, target);
        };
    }
};

class ServerCredentialsStoreTest : public ::testing::Test {
protected:
    // Shared by the stores of one test, so issues() gathers what they all reported.
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create();
    TempDir dir;
    std::filesystem::path credentialsFile() const { return dir / "livekit-credentials.json"; }
    // Builds a new store on the same folder at each call. Nothing carries over in the object
    // itself, which is what the reread tests rely on.
    ServerCredentialsStore store(ServerCredentialsStore::Writer writer = {},
                                 ServerCredentialsStore::Environment environment = {}) {
        return ServerCredentialsStore(dir.path(), std::move(environment), health,
                                      std::move(writer));
    }
    std::vector<PersistenceHealth::Issue> issues() const { return health->allIssues(); }
};

// Accepts the unpadded base64url alphabet. An empty string passes too, so callers check the length
// as well.
bool urlSafe(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST_F(ServerCredentialsStoreTest, FreshInstallWritesOwnerOnlyPairAndFolderThenRereadsIt) {
    auto first = store().prepare(std::nullopt);
    ASSERT_FALSE(first.configWriteError);
    // Eight characters of prefix and eight generated ones make 16. The 43 characters of the secret
    // are the unpadded base64url length of 32 bytes: 256 bits at 6 per character, rounded up.
    EXPECT_EQ(first.credentials.apiKey.size(), 16u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.credentials.apiKey.rfind("lumetra-", 0), 0u);
    EXPECT_EQ(first.credentials.apiSecret.size(), 43u);
    EXPECT_TRUE(urlSafe(first.credentials.apiKey.substr(8)));
    EXPECT_TRUE(urlSafe(first.credentials.apiSecret));

    EXPECT_EQ(modeOf(credentialsFile()), 0600);
    const auto json = nlohmann::json::parse(*readTextFile(credentialsFile()));
    // Exactly two members: a file written here carries no schemaVersion, unlike the one in the
    // newer-schema test.
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["apiKey"], first.credentials.apiKey);

    const auto folder = dir / "janus-generated";
    EXPECT_EQ(modeOf(folder), 0700);
    for (const auto* name : {"janus.jcfg", "janus.transport.http.jcfg",
                             "janus.transport.websockets.jcfg", "janus.plugin.videoroom.jcfg"}) {
        EXPECT_EQ(modeOf(folder / name), 0600) << name;
    }
    // No hidden temporary file is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // directory_iterator leaves out "." and "..", so a leading dot can only belong to a real
        // entry.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    EXPECT_EQ(store().prepare(std::nullopt).credentials, first.credentials);
}

TEST_F(ServerCredentialsStoreTest, WritesOnlyChangedFilesAndPinRewritesOnlyJanusJcfg) {
    CountingWriter counter;
    auto s = store(counter.writer());
    s.prepare(std::nullopt);
    const int afterFirst = *counter.writes;
    EXPECT_EQ(afterFirst, 5);  // credentials + four files
    // Capture begins after the first prepare, so whatever that run logged stays out of the count
    // below.
    testing::LogCapture log;
    s.prepare(std::nullopt);
    EXPECT_EQ(*counter.writes, afterFirst);
    EXPECT_EQ(log.count(LogCategory::livekit, "janus config (re)generated"), 0u);

    s.prepare(std::string("eth0.10"));
    // The interface name changes the text of janus.jcfg alone. The credentials and the other three
    // files come out identical and are skipped, so the count goes from 5 to 6.
    EXPECT_EQ(*counter.writes, afterFirst + 1);
    EXPECT_EQ(s.pinnedInterfaceOnDisk(), "eth0.10");
    EXPECT_EQ(s.lastRTCInterface(), "eth0.10");
}

// A reader of the pair (the token minting's) beside the supervisor's store, whose media server
// listens on ports of its own: the reader gets the same pair and never rewrites the server's
// configuration with other ports, on a fresh install or after it.
TEST_F(ServerCredentialsStoreTest, ReadingThePairLeavesTheSupervisorsConfigurationAlone) {
    // Ports unlike the defaults, so a reader that rendered the configuration itself would leave a
    // visible difference.
    const JanusPorts ports{23968, 23969, 23970};
    ServerCredentialsStore reader(dir.path(), {}, health);
    // Asking for the pair creates it when there is none, yet must not create the configuration
    // folder. Only prepare does that.
    const auto fresh = reader.credentials();
    EXPECT_EQ(fresh.apiSecret.size(), 43u);
    EXPECT_FALSE(std::filesystem::exists(dir / "janus-generated"));

    ServerCredentialsStore supervisor(dir.path(), {}, health, {}, fillSecureRandom, ports);
    const auto prepared = supervisor.prepare(std::string("lm0"));
    ASSERT_FALSE(prepared.configWriteError);
    EXPECT_EQ(prepared.credentials, fresh);
    const auto http = dir / "janus-generated" / "janus.transport.http.jcfg";
    const auto rendered = readTextFile(http);
    ASSERT_TRUE(rendered);
    EXPECT_NE(rendered->find("port = 23968"), std::string::npos) << *rendered;

    testing::LogCapture log;
    // This third store has the default ports. Comparing the whole file before and after shows that
    // reading the pair wrote nothing into it.
    EXPECT_EQ(ServerCredentialsStore(dir.path(), {}, health).credentials(), fresh);
    EXPECT_EQ(readTextFile(http), rendered);
    EXPECT_EQ(supervisor.pinnedInterfaceOnDisk(), "lm0");
    EXPECT_EQ(log.count(LogCategory::livekit, "janus config (re)generated"), 0u);
}

// The secret in the file has 31 characters, one below the accepted minimum. The store sets the
// file aside, makes a new pair and reports it, because phones paired with the old secret stop
// matching.
TEST_F(ServerCredentialsStoreTest, ShortSecretIsQuarantinedWithRepairIssue) {
    writeText(credentialsFile(), R"({"apiKey":"k","apiSecret":"0123456789012345678901234567890"})");
    auto prepared = store().prepare(std::nullopt);
    EXPECT_EQ(prepared.credentials.apiSecret.size(), 43u);
    bool found = false;
    for (const auto& issue : issues()) {
        if (issue.kind == PersistenceHealth::Issue::Kind::corrupt) {
            found = true;
            EXPECT_NE(issue.detail.find("paired phones must re-pair"), std::string::npos);
            EXPECT_TRUE(issue.quarantinedAs.has_value());
        }
    }
    EXPECT_TRUE(found);
    // The new pair must be at the usual path, so the quarantined file has really made room for it.
    const auto json = nlohmann::json::parse(*readTextFile(credentialsFile()));
    EXPECT_EQ(json["apiSecret"], prepared.credentials.apiSecret);

    // Exactly 32 characters are used unchanged.
    writeText(credentialsFile(),
              R"({"apiKey":"k","apiSecret":"01234567890123456789012345678901"})");
    // Together with the 31 characters above, this fixes the limit from both sides. The one-letter
    // key without the usual prefix does not cause a replacement.
    EXPECT_EQ(store().prepare(std::nullopt).credentials.apiSecret,
              "01234567890123456789012345678901");
}

TEST_F(ServerCredentialsStoreTest, UnwritableFolderKeepsOnePairUntilWriteSucceeds) {
    CountingWriter counter;
    *counter.fail = true;
    auto a = store(counter.writer()).prepare(std::nullopt);
    auto b = store(counter.writer()).prepare(std::nullopt);
    // Two separate stores and nothing on disk, yet one pair: it has to be held outside the store
    // objects. Otherwise each retry on a full disk would hand out different credentials.
    EXPECT_EQ(a.credentials, b.credentials);
    EXPECT_TRUE(a.configWriteError);
    bool writeFailed = false;
    for (const auto& issue : issues()) {
        writeFailed |= issue.kind == PersistenceHealth::Issue::Kind::writeFailed;
    }
    EXPECT_TRUE(writeFailed);
    *counter.fail = false;
    auto c = store(counter.writer()).prepare(std::nullopt);
    // Once writing works, the pair already in use is the one saved, not a new one.
    EXPECT_EQ(c.credentials, a.credentials);
    EXPECT_FALSE(c.configWriteError);
    EXPECT_EQ(nlohmann::json::parse(*readTextFile(credentialsFile()))["apiSecret"],
              a.credentials.apiSecret);
}

TEST_F(ServerCredentialsStoreTest, NewerSchemaIsUsedAndNeverRewritten) {
    // The secret has 36 characters, so it passes the length rule. The text is compared whole
    // because a rewrite in the two-member form would lose schemaVersion.
    const std::string text =
        R"({"apiKey":"newer","apiSecret":"abcdefghijabcdefghijabcdefghijabcdef","schemaVersion":2})";
    writeText(credentialsFile(), text);
    EXPECT_EQ(store().prepare(std::nullopt).credentials.apiKey, "newer");
    EXPECT_EQ(*readTextFile(credentialsFile()), text);
}

TEST_F(ServerCredentialsStoreTest, SecureRandomFailureLaunchesNothing) {
    // Replaces the random source with one that always fails.
    ServerCredentialsStore failing(dir.path(), {}, health, {}, [](std::span<std::uint8_t>) {
        return std::expected<void, SecureRandomError>(std::unexpected(SecureRandomError{}));
    });
    auto prepared = failing.prepare(std::nullopt);
    EXPECT_EQ(prepared.configWriteError, "secure random source failed");
    // No pair is saved when random bytes cannot be had, so a later run does not pick up a weak or
    // empty one.
    EXPECT_FALSE(std::filesystem::exists(credentialsFile()));
}

TEST_F(ServerCredentialsStoreTest, DevelopmentModeWithoutBuildPairIsIgnoredAndLogged) {
    testing::LogCapture log;
    auto prepared = store({}, {{"LUMETRA_DEV_CREDENTIALS", "1"}}).prepare(std::string("eth0"));
    // Skipping returns from the test, so the checks below run only in builds that have no
    // development pair to use.
    if (ServerCredentialsStore::developmentCredentials())
        GTEST_SKIP() << "a build with a dev pair";
    EXPECT_EQ(log.count(LogCategory::livekit, "LUMETRA_DEV_CREDENTIALS ignored"), 1u);
    EXPECT_EQ(prepared.credentials.apiSecret.size(), 43u);
}

TEST(ServerConfigRendering, InterfaceNamesAreSanitised) {
    // Each row gives a name and whether it may be pinned. The last two mark the length limit: 16
    // characters are refused and 15 accepted, as a Linux interface name holds 15 and a terminating
    // null. A quote or newline would break out of the quoted value in the configuration.
    const struct {
        std::optional<std::string> name;
        bool pins;
    } cases[] = {{"en0", true},
                 {"eth0.10", true},
                 {"br-lan", true},
                 {"wlp2s0_1", true},
                 {std::nullopt, false},
                 {"", false},
                 {"-eth0", false},
                 {"eth0:1", false},
                 {"eth 0", false},
                 {"eth0\"x", false},
                 {"eth0\n", false},
                 {"abcdefghijklmnop", false},
                 {"abcdefghijklmno", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(ServerCredentialsStore::sanitizedInterface(c.name).has_value(), c.pins)
            << c.name.value_or("(none)");
        // The raw name goes in, so rendering must apply the same rule by itself. A refused name
        // gives an unpinned configuration, not an error.
        const auto files =
            ServerCredentialsStore::renderServerConfig({"k", "s"}, c.name, "/tmp/folder");
        const auto& janus = files.at("janus.jcfg");
        // Exactly one of the two lists appears: the enforce list with a pin, the ignore list
        // without.
        EXPECT_EQ(janus.find("ice_enforce_list") != std::string::npos, c.pins);
        EXPECT_EQ(janus.find("ice_ignore_list") != std::string::npos, !c.pins);
    }
}

TEST(ServerConfigRendering, FolderHoldsDerivedSecretsAndLoopbackAPIs) {
    const ServerCredentials credentials{"lumetra-abcdefgh", std::string(43, 'x')};
    const auto secrets = JanusSecrets::derive(credentials);
    EXPECT_EQ(secrets.apiSecret.size(), 43u);
    EXPECT_NE(secrets.apiSecret, secrets.adminSecret);
    EXPECT_EQ(secrets.apiSecret.find('='), std::string::npos);
    const auto files = ServerCredentialsStore::renderServerConfig(credentials, std::nullopt, "/f");
    // Equal input must give equal text. The store skips unchanged files, so any variation here
    // would cause a rewrite at each prepare.
    EXPECT_EQ(files, ServerCredentialsStore::renderServerConfig(credentials, std::nullopt, "/f"));
    const auto& janus = files.at("janus.jcfg");
    EXPECT_NE(janus.find("configs_folder = \"/f\""), std::string::npos);
    EXPECT_NE(janus.find("api_secret = \"" + secrets.apiSecret + "\""), std::string::npos);
    EXPECT_NE(janus.find("admin_secret = \"" + secrets.adminSecret + "\""), std::string::npos);
    EXPECT_NE(janus.find("rtp_port_range = \"7900-8099\""), std::string::npos);
    // Only derived secrets go into the file; the API secret they come from must not appear.
    EXPECT_EQ(janus.find(credentials.apiSecret), std::string::npos);
    // Janus takes log_to_file as a path ("false" would be a file in its working folder).
    EXPECT_EQ(janus.find("log_to_file"), std::string::npos);
    // A daemonised server forks away from the process that was launched, and the supervisor
    // follows its own child.
    EXPECT_EQ(janus.find("daemonize"), std::string::npos);
    EXPECT_NE(files.at("janus.transport.http.jcfg").find("port = 7883"), std::string::npos);
    EXPECT_NE(files.at("janus.transport.http.jcfg").find("admin_port = 7884"), std::string::npos);
    EXPECT_NE(files.at("janus.transport.websockets.jcfg").find("ws_port = 7885"),
              std::string::npos);
    const auto& room = files.at("janus.plugin.videoroom.jcfg");
    EXPECT_NE(room.find("room-lumetra-room"), std::string::npos);
    EXPECT_NE(room.find("secret = \"" + secrets.roomSecret + "\""), std::string::npos);
    EXPECT_NE(room.find("admin_key = \"" + secrets.videoroomAdminKey + "\""), std::string::npos);
    EXPECT_EQ(janus.rfind("# Generated by Lumetra \u2014 per-install media server credentials.", 0),
              0u);
}

}  // namespace
}  // namespace lumetra
