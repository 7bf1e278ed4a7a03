/*
 * Drives the paired devices store through its public calls and checks both what it holds in memory
 * and what it puts in paired-devices.json. A change alters memory at once and asks for a save,
 * which lands when the manual main queue is run; so file checks follow queue->runUntilIdle(),
 * except where a load itself rewrites the file. Building a second store over the same folder plays
 * a restart. The fixture shares folder, clocks, queue and health between such stores, while
 * makeStore gives each its own write counter.
 */
#include "Pairing/PairedDevicesStore.h"
#include "TestSupport/CountingStorage.h"

#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Text/UUID.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/VirtualWallClock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace lumetra {
namespace {

using testing::CountingStorage;

class PairedDevicesStoreTest : public ::testing::Test {
protected:
    std::filesystem::path fileURL() const { return folder / "paired-devices.json"; }

    // Replaces the fixture's storage on each call, so storage->writes counts from the latest
    // makeStore and not from the start of the test. Folder, clocks, queue and health carry over,
    // which is why a second call behaves like a restart on whatever file the first store left.
    std::shared_ptr<PairedDevicesStore> makeStore() {
        storage = std::make_shared<CountingStorage>(fileURL());
        PairedDevicesStore::Configuration configuration;
        configuration.directory = folder.path();
        configuration.health = health;
        configuration.now = clock.function();
        // Pairing times and mint ages run on separate clocks, so a test can make one camera pair
        // later without bringing web mints nearer to expiry.
        configuration.slotClock = slotClock.function();
        configuration.mainQueue = queue;
        configuration.storage = storage;
        return PairedDevicesStore::make(configuration);
    }

    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // closed before a store loads it. Old contents are truncated, but an existing file keeps its
    // mode.
    void writeFile(const std::string& text) const { std::ofstream(fileURL()) << text; }

    std::string readFile() const {
        std::ifstream in(fileURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Parsing throws on a missing or broken file, so the calling test fails there instead of
    // comparing against nothing.
    nlohmann::json fileJSON() const { return nlohmann::json::parse(readFile()); }

    testing::TempDir folder;
    testing::VirtualWallClock clock;
    testing::VirtualWallClock slotClock;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Built from queue, so it must stay declared after it: members are initialised in declaration
    // order.
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    std::shared_ptr<CountingStorage> storage;
};

TEST_F(PairedDevicesStoreTest, AFreshStoreStartsEmptyAndWritesNothingUntilAChange) {
    auto store = makeStore();
    EXPECT_TRUE(store->slots().empty());
    EXPECT_EQ(store->nextSlot(), 1);
    EXPECT_EQ(store->nextDisplayNumber(), 1);
    // Phones and browsers draw from separate counters, starting at 1 and 21.
    EXPECT_EQ(store->nextWebSlot(), 21);
    EXPECT_EQ(store->pendingIdentity(), "camera-1");
    // Gives a deferred save its chance to run; without this the missing file would prove nothing.
    queue->runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(fileURL()));
}

TEST_F(PairedDevicesStoreTest, TheDecisionTableOfWebAdmission) {
    auto store = makeStore();
    const auto first = store->admitWebClient(std::nullopt, true);
    // An empty secret counts as no secret: a new identity is minted, as for nullopt.
    const auto second = store->admitWebClient(std::string(), true);
    ASSERT_EQ(first.kind, WebClientAdmission::Kind::admitted);
    EXPECT_EQ(first.identity, "camera-21");
    EXPECT_EQ(second.identity, "camera-22");
    // Two mints leave the counter at 21. The second still got camera-22, so minting skips
    // identities already handed out, and it is joining that moves the counter.
    EXPECT_EQ(store->nextWebSlot(), 21);
    // 22 characters are what 16 bytes take in unpadded base64url: 128 bits at 6 per character,
    // rounded up.
    EXPECT_TRUE(std::regex_match(first.clientSecret, std::regex("[A-Za-z0-9_-]{22}")));
    const auto secretHash = PairedDevicesStore::hash(first.clientSecret);
    EXPECT_TRUE(std::regex_match(secretHash, std::regex("[0-9a-f]{64}")));
    // The well-known SHA-256 result for "abc" pins the hash to lowercase hex of the plain text.
    // Stored hashes are matched against it after a reload, so a different digest or spelling would
    // lock out known browsers.
    EXPECT_EQ(PairedDevicesStore::hash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(store->provisionalWebClientHashToIdentity().at(secretHash), "camera-21");

    const std::string tooLong(129, 'x');
    struct Case {
        std::optional<std::string> secret;
        bool joinSecret;
        WebClientAdmission::Kind kind;
        std::string identity;
    };
    // A known secret is enough by itself and gives back its own identity with or without the join
    // secret. An unknown, overlong or absent one needs the join secret, and the refusal carries no
    // identity.
    const std::vector<Case> cases{
        {first.clientSecret, false, WebClientAdmission::Kind::admitted, "camera-21"},
        {first.clientSecret, true, WebClientAdmission::Kind::admitted, "camera-21"},
        {"unknown-secret", false, WebClientAdmission::Kind::joinSecretRequired, ""},
        {tooLong, false, WebClientAdmission::Kind::joinSecretRequired, ""},
        {std::nullopt, false, WebClientAdmission::Kind::joinSecretRequired, ""},
    };
    for (const auto& test : cases) {
        const auto answer = store->admitWebClient(test.secret, test.joinSecret);
        EXPECT_EQ(answer.kind, test.kind);
        EXPECT_EQ(answer.identity, test.identity);
        if (test.kind == WebClientAdmission::Kind::admitted) {
            EXPECT_EQ(answer.clientSecret, *test.secret) << "the same secret comes back";
        }
    }
    // With the join secret the overlong value is not adopted: the client gets the next free
    // identity and a newly made secret.
    const auto minted = store->admitWebClient(tooLong, true);
    EXPECT_EQ(minted.identity, "camera-23");
    EXPECT_NE(minted.clientSecret, tooLong);

    // camera-22 is minted but has not joined. Blocking it makes its secret answer revoked, and
    // presenting the join secret as well does not turn that into a fresh mint.
    store->blockCamera("camera-22");
    EXPECT_EQ(store->admitWebClient(second.clientSecret, true).kind,
              WebClientAdmission::Kind::revoked);
    // A known secret whose identity alone is blocked is revoked too.
    store->unblockCamera("camera-22");
    store->registerJoined("camera-21");
    store->blockCamera("camera-21");
    store->unblockCamera("camera-21");
    // The link from secret to identity outlives a block followed by an unblock, so the browser
    // gets back in without the join secret.
    EXPECT_EQ(store->admitWebClient(first.clientSecret, false).kind,
              WebClientAdmission::Kind::admitted);
}

TEST_F(PairedDevicesStoreTest, TheFirstBrowserSkipsTheIdentityPendingForAPhone) {
    auto store = makeStore();
    // Using up 1 to 20 brings the phone counter to 21, where the browser counter starts. Both
    // would now offer camera-21, so the browser has to step over the pending identity and take
    // camera-22.
    for (int n = 1; n <= 20; ++n) {
        store->reserve("camera-" + std::to_string(n));
    }
    EXPECT_EQ(store->pendingIdentity(), "camera-21");
    EXPECT_EQ(store->admitWebClient(std::nullopt, true).identity, "camera-22");
}

TEST_F(PairedDevicesStoreTest, JoiningMakesABrowserIssuedAndAPhoneNative) {
    auto store = makeStore();
    const auto admitted = store->admitWebClient(std::nullopt, true);
    // Joining moves the secret's hash from the provisional map to the lasting one, marks the
    // identity as issued and lifts the web counter past it, from 21 to 22.
    store->registerJoined("camera-21");
    const auto secretHash = PairedDevicesStore::hash(admitted.clientSecret);
    EXPECT_EQ(store->webClientHashToIdentity().at(secretHash), "camera-21");
    EXPECT_TRUE(store->provisionalWebClientHashToIdentity().empty());
    EXPECT_TRUE(store->issuedWebIdentities().contains("camera-21"));
    EXPECT_EQ(store->nextWebSlot(), 22);
    ASSERT_NE(store->slot("camera-21"), nullptr);
    // The shown number comes from a counter of its own, so camera-21 is "Camera 1" as the first to
    // join, and camera-3 below becomes "Camera 2".
    EXPECT_EQ(store->slot("camera-21")->displayName, "Camera 1");
    EXPECT_EQ(store->slot("camera-21")->sourceKind, CameraSourceKind::wifi);
    EXPECT_TRUE(store->isWebIdentity("camera-21"));

    // Joins without having been reserved. The number moves the phone counter to 4, and an identity
    // not issued to a browser counts as native.
    store->registerJoined("camera-3");
    EXPECT_TRUE(store->isNativeIdentity("camera-3"));
    EXPECT_EQ(store->nextSlot(), 4);
    EXPECT_EQ(store->slot("camera-3")->displayName, "Camera 2");

    // No browser was minted for 30, yet the number lies in the web range: it lifts the web counter
    // to 31 and is not taken for a phone.
    store->registerJoined("camera-30");
    EXPECT_EQ(store->nextWebSlot(), 31);
    EXPECT_FALSE(store->isNativeIdentity("camera-30"));

    const auto before = store->slots();
    // Joining takes identities of the form camera-<number>. Others are dropped without an error
    // and leave the slots as they were, and so does a blocked identity, tried next with camera-9.
    for (const auto* ignored : {"camera-x", "usb-0011223344556677", "receiver"}) {
        store->registerJoined(ignored);
    }
    store->blockCamera("camera-9");
    store->registerJoined("camera-9");
    EXPECT_EQ(store->slots(), before);

    // Slot order: numbered by number, then local cameras by pairing time.
    slotClock.advance(5);
    // A local camera has no number to sort by and so follows the numbered ones. Those sort by
    // number and not by arrival: camera-3 comes first although camera-21 joined before it.
    store->registerCamera("usb-b", CameraSourceKind::usb, std::string("hw"), std::nullopt);
    std::vector<std::string> order;
    for (const auto& slot : store->slots()) {
        order.push_back(slot.identity);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"camera-3", "camera-21", "camera-30", "usb-b"}));
}

TEST_F(PairedDevicesStoreTest, BlockingAJoinedBrowserBlocksThePendingOnesAndUnblockingOnlyItself) {
    auto store = makeStore();
    store->admitWebClient(std::nullopt, true);
    store->registerJoined("camera-21");
    const auto second = store->admitWebClient(std::nullopt, true);
    const auto third = store->admitWebClient(std::nullopt, true);
    ASSERT_EQ(third.identity, "camera-23");

    // Blocking a browser that has joined also blocks the identities minted but not yet joined,
    // here 22 and 23, together with their secret hashes. Otherwise the same person could come back
    // under a secret obtained earlier.
    store->blockCamera("camera-21");
    EXPECT_EQ(store->blockedIdentities(),
              (std::set<std::string>{"camera-21", "camera-22", "camera-23"}));
    EXPECT_TRUE(
        store->blockedClientHashes().contains(PairedDevicesStore::hash(second.clientSecret)));
    EXPECT_TRUE(
        store->blockedClientHashes().contains(PairedDevicesStore::hash(third.clientSecret)));

    // Unblocking does not undo that sweep: 22 and 23 stay blocked, and their secrets stay revoked
    // even with the join secret.
    store->unblockCamera("camera-21");
    EXPECT_EQ(store->blockedIdentities(), (std::set<std::string>{"camera-22", "camera-23"}));
    EXPECT_EQ(store->admitWebClient(second.clientSecret, true).kind,
              WebClientAdmission::Kind::revoked);

    // An identity can be blocked without having a slot.
    store->blockCamera("usb-1");
    EXPECT_TRUE(store->blockedIdentities().contains("usb-1"));
}

TEST_F(PairedDevicesStoreTest, MetadataRemovalAndTags) {
    auto store = makeStore();
    store->registerJoined("camera-4");
    // Name and tags are trimmed, empty tags dropped, and tags that differ in case alone are merged
    // with the first spelling kept: " Stage " and "stage" leave "Stage".
    store->updateMetadata("camera-4", "  Stage left \n", {" Stage ", "stage", "", "Left"});
    EXPECT_EQ(store->slot("camera-4")->displayName, "Stage left");
    EXPECT_EQ(store->slot("camera-4")->tags, (std::vector<std::string>{"Stage", "Left"}));
    // A blank name keeps the old one, while the tag list is replaced as a whole. Case is folded
    // beyond ASCII too, so "éclair" is a duplicate of "ÉCLAIR".
    store->updateMetadata("camera-4", "   ", {"ÉCLAIR", "éclair"});
    EXPECT_EQ(store->slot("camera-4")->displayName, "Stage left");
    EXPECT_EQ(store->slot("camera-4")->tags, (std::vector<std::string>{"ÉCLAIR"}));
    store->registerJoined("camera-5");
    store->updateMetadata("camera-5", "B", {"balcony", "Aisle"});
    // Tags are collected over the slots and sorted, not listed in slot order: camera-4 holds
    // ÉCLAIR, yet it comes last.
    EXPECT_EQ(store->allTags(), (std::vector<std::string>{"Aisle", "balcony", "ÉCLAIR"}));

    ASSERT_TRUE(store->removeCamera("camera-4"));
    EXPECT_FALSE(store->removeCamera("camera-4"));
    EXPECT_NE(store->pendingIdentity(), "camera-4") << "a removed number is never handed out";
    store->registerJoined("camera-4");
    // Display numbers are not reused either. 1 and 2 went to the first joins of camera-4 and
    // camera-5, so the return of camera-4 gets 3, and its earlier name is gone.
    EXPECT_EQ(store->slot("camera-4")->displayName, "Camera 3");
}

TEST_F(PairedDevicesStoreTest, TheFileIsPrettySortedDatedAndRoundTrips) {
    auto store = makeStore();
    store->admitWebClient(std::nullopt, true);
    store->registerJoined("camera-21");
    store->registerCamera("usb-0011", CameraSourceKind::macHost, std::string("hw-1"),
                          std::string("FaceTime"));
    store->updateMetadata("camera-21", "Door", {"Front"});
    store->blockCamera("camera-7");
    // The five changes above sit in memory until the queue runs; the file is read after that.
    queue->runUntilIdle();

    const auto text = readFile();
    // The line break and two spaces show the indentation. The order of this key and "slots" in the
    // next check shows the sorting, since b comes before s.
    EXPECT_NE(text.find("\n  \"blockedClientHashIdentity\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"blockedClientHashIdentity\""), text.find("\"slots\""));
    // Dates are written in UTC to the whole second, ending in Z.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\"firstPairedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")));
    EXPECT_NE(text.find("\"mac-host\""), std::string::npos);
    EXPECT_EQ(fileJSON()["schemaVersion"], 1);

    // The first store stays alive, so the loaded state can be compared field by field with the one
    // that was saved.
    auto reloaded = makeStore();
    EXPECT_EQ(reloaded->slots(), store->slots());
    EXPECT_EQ(reloaded->nextDisplayNumber(), store->nextDisplayNumber());
    EXPECT_EQ(reloaded->issuedWebIdentities(), store->issuedWebIdentities());
    EXPECT_EQ(reloaded->webClientHashToIdentity(), store->webClientHashToIdentity());
    EXPECT_EQ(reloaded->blockedIdentities(), store->blockedIdentities());
    EXPECT_EQ(reloaded->webMintTimes(), store->webMintTimes());
    EXPECT_TRUE(reloaded->provisionalWebIdentities().empty()) << "never written";
}

TEST_F(PairedDevicesStoreTest, TheFileAndItsCopiesAreTheOwnersAlone) {
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask drops the file type bits that st_mode also holds, leaving the permission bits.
        return info.st_mode & 0777;
    };
    // A file an older version left readable by every user.
    writeFile(R"({"slots": [], "nextSlot": 4})");
    // Set explicitly, because the mode of a newly created file depends on the umask of whoever
    // runs the test.
    std::filesystem::permissions(fileURL(), std::filesystem::perms(0644));
    // Filled in by hand with storage left unset, so the store works through its own storage and
    // not the counting one.
    PairedDevicesStore::Configuration configuration;
    configuration.directory = folder.path();
    configuration.health = health;
    configuration.now = clock.function();
    configuration.mainQueue = queue;
    auto store = PairedDevicesStore::make(configuration);
    EXPECT_EQ(store->nextSlot(), 4);
    // No change has been made yet, so it is loading that tightens the mode. The reserve below then
    // forces a rewrite, which must not loosen it again.
    EXPECT_EQ(modeOf(fileURL()), 0600u);
    store->reserve("camera-4");
    queue->runUntilIdle();
    EXPECT_EQ(modeOf(fileURL()), 0600u);
    // A quarantined copy of an unreadable file as well.
    writeFile("{bad");
    // Needed once more: rewriting the text kept the 0600 the store had set.
    std::filesystem::permissions(fileURL(), std::filesystem::perms(0644));
    store = PairedDevicesStore::make(configuration);
    // Walks the whole folder, so the copy is covered whatever name it was given.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    }
}

TEST_F(PairedDevicesStoreTest, TokenGenerationsRoundTripAndOlderFilesStartAtZero) {
    writeFile(R"({"slots": [], "nextSlot": 4})");
    auto store = makeStore();
    // The file has no tokenGenerations entry; an identity without a generation reads as 0.
    EXPECT_EQ(store->tokenGeneration("camera-3"), 0);
    EXPECT_EQ(store->advanceTokenGeneration("camera-3"), 1);
    EXPECT_EQ(store->advanceTokenGeneration("camera-3"), 2);
    queue->runUntilIdle();
    EXPECT_EQ(fileJSON()["tokenGenerations"], nlohmann::json({{"camera-3", 2}}));
    auto reloaded = makeStore();
    EXPECT_EQ(reloaded->tokenGeneration("camera-3"), 2);
    EXPECT_EQ(reloaded->tokenGeneration("camera-5"), 0);
    // The front's check, kept past the store; a lost save's newer token counts as current.
    auto check = reloaded->currentTokenCheck();
    // The second argument is a generation seen elsewhere, higher than the stored 2. The result is
    // one above the larger of the two: 4 + 1 = 5.
    EXPECT_EQ(reloaded->advanceTokenGeneration("camera-3", 4), 5);
    reloaded.reset();
    // The check was taken before the advance to 5 and the store is gone, yet it refuses 4. It
    // therefore shares live generations and is not a snapshot of the 2 that was loaded.
    EXPECT_FALSE(check("camera-3", 4));
    EXPECT_TRUE(check("camera-3", 5));
    EXPECT_TRUE(check("camera-3", 6));
    EXPECT_TRUE(check("camera-5", 0));
}

TEST_F(PairedDevicesStoreTest, LoadingFillsDefaultsMigratesAndBackfills) {
    writeFile(R"({
      "slots": [
        {"index": 4, "displayName": "Camera 3", "firstPairedAt": "2025-01-01T00:00:00Z"},
        {"index": 5, "identity": "camera-5", "displayName": "Camera 7", "tags": [" a ", "A"],
         "firstPairedAt": "2025-01-01T00:00:00Z"},
        {"index": 25, "identity": "camera-25", "displayName": "Web", "tags": ["x"],
         "firstPairedAt": "2025-01-01T00:00:00Z"},
        {"index": 22, "identity": "camera-22", "displayName": "Old web",
         "firstPairedAt": "2025-01-01T00:00:00Z"},
        {"displayName": "Local", "sourceKind": "usb", "firstPairedAt": "2025-01-01T00:00:00Z"}
      ],
      "nextDisplayNumber": 2,
      "issuedWebIdentities": ["camera-22", "camera-25"],
      "future": true
    })");
    auto store = makeStore();
    // The file says 2, but one slot is named "Camera 7", so the counter is raised to 8; otherwise
    // a new camera could get a name already in use.
    EXPECT_EQ(store->nextDisplayNumber(), 8);
    EXPECT_EQ(store->nextWebSlot(), 21);
    // Absent counters take their defaults of 1 and 21 and are not raised by the slot numbers in
    // the file.
    EXPECT_EQ(store->nextSlot(), 1);
    // Both camera-22 and camera-25 are listed as issued to browsers. The entry without tags is
    // dropped and the one with tags is kept, which leaves four of the five slots.
    EXPECT_EQ(store->slot("camera-22"), nullptr) << "the legacy slot goes";
    ASSERT_NE(store->slot("camera-4"), nullptr);
    EXPECT_EQ(store->slot("camera-5")->tags, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(store->isNativeIdentity("camera-5"));
    // This entry has no identity in the file; it is derived from index 4.
    EXPECT_TRUE(store->isNativeIdentity("camera-4"));
    EXPECT_FALSE(store->issuedNativeIdentities().contains("camera-25"));
    ASSERT_EQ(store->slots().size(), 4u);
    // The local camera has neither index nor identity and is given a UUID. It sorts after the
    // numbered slots, hence back(). The next check holds it to the UUID type's own spelling.
    EXPECT_TRUE(UUID::parse(store->slots().back().identity).has_value());
    EXPECT_EQ(store->slots().back().identity,
              UUID::parse(store->slots().back().identity)->string());
    queue->runUntilIdle();
    EXPECT_EQ(storage->writes, 0) << "the load's own fixes wait for the next change";

    writeFile(R"({"slots": [], "nextDisplayNumber": 12})");
    // No slot asks for more than 12, so the stored counter stands.
    EXPECT_EQ(makeStore()->nextDisplayNumber(), 12);
}

TEST_F(PairedDevicesStoreTest, MintsThatNeverJoinedExpireAfter900Seconds) {
    {
        auto store = makeStore();
        store->admitWebClient(std::nullopt, true);
        queue->runUntilIdle();
    }
    // At 899 seconds the mint survives a restart and the load writes nothing. One more second
    // makes exactly 900, which already counts as expired.
    clock.advance(899);
    auto survived = makeStore();
    EXPECT_TRUE(survived->mintedWebIdentities().contains("camera-21"));
    EXPECT_EQ(storage->writes, 0);

    clock.advance(1);
    auto expired = makeStore();
    EXPECT_TRUE(expired->mintedWebIdentities().empty());
    EXPECT_TRUE(expired->webMintTimes().empty());
    EXPECT_EQ(storage->writes, 1) << "rewritten at once";
    // Read without running the queue: unlike the fixes a load makes to old data, an expiry is
    // saved during the load.
    EXPECT_TRUE(fileJSON()["mintedWebIdentities"].empty());

    // A mint without a time gets the load's and lives 900 s more.
    writeFile(R"({"slots": [], "mintedWebIdentities": ["camera-40"]})");
    auto backfilled = makeStore();
    EXPECT_EQ(backfilled->webMintTimes().at("camera-40"), clock.now);
}

TEST_F(PairedDevicesStoreTest, ACorruptFileIsRestoredFromTheNewestQuarantineCopyThatDecodes) {
    {
        auto store = makeStore();
        store->registerJoined("camera-2");
        queue->runUntilIdle();
    }
    // An older good copy, then a newer copy that does not decode either.
    const auto good = readFile();
    // Stored while the main file is still good, so this copy decodes. The order matters, because
    // the bytes come from the main file; that is also why the later call can pass none.
    storage->storeQuarantine(PersistedBytes(good.begin(), good.end()), "20250101T000000Z");
    // The file storage copies the main file as it stands.
    writeFile("{ not json");
    storage->storeQuarantine({}, "20250102T000000Z");
    writeFile("{ broken");

    // The load sets the broken main file aside, then tries the copies from the newest back. The
    // one from 2 January fails too, so the one from 1 January supplies the slots and is written
    // back at once.
    auto store = makeStore();
    ASSERT_NE(store->slot("camera-2"), nullptr);
    EXPECT_EQ(storage->writes, 1);
    EXPECT_EQ(fileJSON()["slots"].size(), 1u);
    const auto names = storage->quarantineNames();
    // Two copies stored above plus the one the load made. Names come oldest first, so names[0] is
    // the good copy.
    ASSERT_EQ(names.size(), 3u);
    const auto issues = health->allIssues();
    const auto restored = std::find_if(issues.begin(), issues.end(), [](const auto& issue) {
        return issue.kind == PersistenceHealth::Issue::Kind::corrupt;
    });
    // Must stop the test here, as the lines below dereference the iterator.
    ASSERT_NE(restored, issues.end());
    EXPECT_EQ(restored->detail, "main file unreadable; restored from quarantine copy " + names[0]);
    EXPECT_EQ(restored->quarantinedAs, names[0]);
    EXPECT_NE(names[0].find("20250101T000000Z"), std::string::npos);
}

TEST_F(PairedDevicesStoreTest, ANewerSchemaIsShownAndNeverWritten) {
    writeFile(R"({"schemaVersion": 2, "slots": [
        {"index": 1, "identity": "camera-1", "displayName": "Front",
         "firstPairedAt": "2025-01-01T00:00:00Z"}]})");
    const auto original = readFile();
    auto store = makeStore();
    ASSERT_NE(store->slot("camera-1"), nullptr);
    // The rename is accepted in memory. Neither the deferred save nor the direct writeNow may then
    // touch the file, which has to stay identical byte for byte.
    store->updateMetadata("camera-1", "Renamed", {});
    queue->runUntilIdle();
    store->writeNow();
    EXPECT_EQ(storage->writes, 0);
    EXPECT_EQ(readFile(), original);
}

TEST_F(PairedDevicesStoreTest, TenChangesInOneTurnMakeOneWrite) {
    auto store = makeStore();
    for (int n = 1; n <= 10; ++n) {
        store->registerJoined("camera-" + std::to_string(n));
    }
    // The first change leaves a save pending and the later ones join it, so the queue writes once
    // with the state after the tenth.
    EXPECT_TRUE(store->savePending());
    EXPECT_EQ(storage->writes, 0);
    queue->runUntilIdle();
    EXPECT_EQ(storage->writes, 1);
    EXPECT_EQ(fileJSON()["slots"].size(), 10u);

    // A released store is never written.
    store->registerJoined("camera-11");
    // Released with a save still queued. Running the queue must then write nothing, so the count
    // stays at 1.
    store.reset();
    queue->runUntilIdle();
    EXPECT_EQ(storage->writes, 1);
}

TEST_F(PairedDevicesStoreTest, WrongTypesMakeTheFileUndecodable) {
    for (
        const auto* text : {
            R"({"slots": [{"displayName": "A", "sourceKind": "webcam", "firstPairedAt": "2025-01-01T00:00:00Z"}]})",
            R"({"slots": [{"displayName": "A", "firstPairedAt": "yesterday"}]})",
            R"({"slots": [], "nextSlot": true})",
            R"({"nextSlot": 3})",
        }) {
        // One bad value spoils the whole file: the last text has a valid nextSlot of 3 but no
        // slots, and the store still starts at 1. Copies left by earlier rounds do not decode
        // either, so there is nothing to restore from.
        writeFile(text);
        auto store = makeStore();
        EXPECT_TRUE(store->slots().empty()) << text;
        EXPECT_EQ(store->nextSlot(), 1) << text;
    }
}

}  // namespace
}  // namespace lumetra
