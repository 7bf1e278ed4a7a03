/*
 * Checks the texts, tiles and addresses shown for pairing a phone, all worked out by static
 * functions from one PairingFacts value. WebCameraQRPresenter supplies the status sentences and
 * short fingerprints, PairingQRCardModel picks what the QR card shows in web or native mode, and
 * PairingSheetModel fills the two columns of the sheet. Most tests start from the same ready facts
 * and change a few fields, so each expected value shows the effect of those fields. No server,
 * network or widget is involved.
 */
#include "TestSupport/FakePairingSource.h"
#include "UI/Pairing/PairingQRCardModel.h"
#include "UI/Pairing/PairingSheetModel.h"
#include "UI/Pairing/WebCameraQRPresenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumetra {
namespace {

using Mode = PairingQRCardModel::Mode;
using Tile = PairingQRCardModel::Tile;
using Availability = WebCameraQRPresenter::QRAvailability;

// The common starting point: network, server, identity and listener all in order. It returns by
// value, so a test can change its copy without touching the others.
PairingFacts readyFacts() {
    return testing::FakePairingSource::readyFacts();
}

// A failure text wins over both flags: the first row is running with TLS and still reads as down.
// Without one, running decides, and TLS matters only while the server runs, as the last row shows.
TEST(WebCameraQRPresenterTest, StatusSentences) {
    struct Case {
        bool running;
        bool tls;
        std::optional<std::string> failure;
        std::string text;
    };
    const Case cases[] = {
        {true, true, "openssl req failed: x",
         "Web camera server is down \u2014 TLS setup failed (openssl req failed: x); retrying"},
        {false, false, "no usable LAN address for the TLS certificate",
         "Web camera server is down \u2014 TLS setup failed (no usable LAN address for the TLS "
         "certificate); retrying"},
        {true, true, std::nullopt,
         "Web camera server on \u2014 encrypted (https, self-signed), reachable from any phone "
         "on the LAN"},
        {true, false, std::nullopt,
         "Web camera server on \u2014 local only (http), no TLS identity available"},
        {false, true, std::nullopt, "Web camera server is off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebCameraQRPresenter::statusLabel(c.running, c.tls, c.failure), c.text);
    }
}

// Counts the non-empty parts between colons. With more than eight, the first four and the last
// four are kept: 01 to 09 loses only 05.
TEST(WebCameraQRPresenterTest, ShortFingerprints) {
    // The two rows with stray colons differ in their count. One has eight real parts and comes
    // back untouched, stray colons included; the other has nine, so it is shortened and its empty
    // parts vanish.
    const std::pair<std::string, std::string> cases[] = {
        {*readyFacts().certificateFingerprint, "AB:CD:EF:01\u2026E4:F5:06:17"},
        {"01:02:03:04:05:06:07:08:09", "01:02:03:04\u202606:07:08:09"},
        // Eight parts or fewer, and texts with empty parts, stand as they are.
        {"01:02:03:04:05:06:07:08", "01:02:03:04:05:06:07:08"},
        {"01::02:03:04:05:06:07:08:", "01::02:03:04:05:06:07:08:"},
        {":01:02:03:04::05:06:07:08:09:", "01:02:03:04\u202606:07:08:09"},
        {"", ""},
        {"ABCDEF", "ABCDEF"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(WebCameraQRPresenter::shortFingerprint(in), out) << in;
    }
}

TEST(PairingQRCardModelTest, ModesInOrderWithTheirTexts) {
    // Asserted because the next line indexes the first entry.
    ASSERT_EQ(PairingQRCardModel::allModes.size(), 2u);
    EXPECT_EQ(PairingQRCardModel::allModes[0], Mode::native);
    for (const Mode mode : PairingQRCardModel::allModes) {
        // Each mode has to survive the trip to its raw value and back. The match is exact, so
        // "Web" further down gives no mode.
        EXPECT_EQ(PairingQRCardModel::modeFromRawValue(PairingQRCardModel::rawValue(mode)), mode);
    }
    EXPECT_EQ(PairingQRCardModel::rawValue(Mode::web), "web");
    EXPECT_EQ(PairingQRCardModel::title(Mode::native), "Native");
    EXPECT_FALSE(PairingQRCardModel::modeFromRawValue("Web"));
}

// https needs both a server and its identity; losing either one gives http. The join secret
// follows as a fragment, which browsers do not send in the request, and an empty secret leaves no
// fragment at all.
TEST(PairingQRCardModelTest, WebAddresses) {
    struct Case {
        const char* name;
        std::function<void(PairingFacts&)> change;
        std::string address;
        std::string url;
    };
    const Case cases[] = {
        {"ready", [](PairingFacts&) {}, "https://10.77.0.2:8443/",
         "https://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA"},
        {"no secret", [](PairingFacts& f) { f.webJoinSecret.clear(); }, "https://10.77.0.2:8443/",
         "https://10.77.0.2:8443/"},
        {"no identity", [](PairingFacts& f) { f.serverHasIdentity = false; },
         "http://10.77.0.2:8443/", "http://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA"},
        {"no server", [](PairingFacts& f) { f.hasServer = false; }, "http://10.77.0.2:8443/",
         "http://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA"},
        {"no network",
         [](PairingFacts& f) {
             // The address is still built without a network: the dash stands where the IP would
             // be, and the port comes from the facts, not from a constant.
             f.hasNetwork = false;
             f.lanIP = "\u2014";
             f.port = 9443;
         },
         "https://\u2014:9443/", "https://\u2014:9443/#j=Zm9vYmFyYmF6cXV4cXV1eA"},
    };
    for (const auto& c : cases) {
        // A new copy for each row, so no change leaks into the next one.
        auto facts = readyFacts();
        c.change(facts);
        EXPECT_EQ(PairingQRCardModel::webCameraAddress(facts), c.address) << c.name;
        EXPECT_EQ(PairingQRCardModel::webCameraURL(facts), c.url) << c.name;
    }
}

// Each row: the facts, the availability, then the tile in web mode and in native mode (with a
// code image in both), the dot and whether Retry shows.
TEST(PairingQRCardModelTest, AvailabilityTilesAndDot) {
    using Dot = PairingQRCardModel::DotTone;
    // The sentence that WebCameraQRPresenter gives for the same failure; the tile reuses it as its
    // detail text.
    const std::string failureSentence =
        "Web camera server is down \u2014 TLS setup failed (openssl req failed: x); retrying";
    const Tile noNetwork{Tile::Kind::message, "No network",
                         "No usable Wi-Fi or Ethernet connection. Connect this computer to the "
                         "phones' network."};
    const Tile failed{Tile::Kind::message, "Web camera unavailable", failureSentence};
    // Serves for every unavailable cause other than a TLS failure. The actual reason is carried in
    // the availability and does not appear on the tile.
    const Tile off{Tile::Kind::message, "Web camera unavailable", "Web camera server is off"};
    const Tile progress{Tile::Kind::progress, {}, {}};
    const Tile image{Tile::Kind::image, {}, {}};
    struct Case {
        const char* name;
        std::function<void(PairingFacts&)> change;
        Availability availability;
        Tile web;
        Tile native;
        // Danger for a lost network or a TLS failure; otherwise live while the server runs and
        // faint while it does not.
        Dot dot;
        // True only in the two danger rows; a port in use or a missing identity offers no Retry.
        bool retry;
    };
    const Case cases[] = {
        {"ready",
         [](PairingFacts&) {},
         {Availability::Kind::ready, {}},
         image,
         image,
         Dot::live,
         false},
        // A network loss wins over everything, in both modes.
        {"no network",
         [](PairingFacts& f) {
             // Both problems are set at once, to prove which one wins.
             f.hasNetwork = false;
             f.tlsFailure = "openssl req failed: x";
         },
         {Availability::Kind::noNetwork, {}},
         noNetwork,
         noNetwork,
         Dot::danger,
         true},
        // A published failure shows in native mode too.
        {"tls failure",
         [](PairingFacts& f) {
             // With no server the answer would otherwise be waiting, so this row also proves that
             // the TLS failure is looked at before the missing server.
             f.tlsFailure = "openssl req failed: x";
             f.hasServer = false;
             f.isRunning = false;
         },
         {Availability::Kind::unavailable, "openssl req failed: x"},
         failed,
         failed,
         Dot::danger,
         true},
        // The server's own failure leaves the native code in place.
        {"bind failure",
         [](PairingFacts& f) {
             // A listener that is not ready would normally mean waiting; a recorded start failure
             // turns that into unavailable. The native code does not depend on this server, so it
             // stays.
             f.startFailureReason = "port 8443 is in use";
             f.isRunning = false;
             f.listenerReady = false;
         },
         {Availability::Kind::unavailable, "port 8443 is in use"},
         off,
         image,
         Dot::faint,
         false},
        {"identity missing, no plain HTTP",
         [](PairingFacts& f) { f.serverHasIdentity = false; },
         {Availability::Kind::unavailable, "TLS identity unavailable"},
         off,
         image,
         Dot::live,
         false},
        {"identity missing, plain HTTP allowed",
         [](PairingFacts& f) {
             // The same missing identity as in the row before. Allowing plain HTTP is all it takes
             // to make the web code usable again.
             f.serverHasIdentity = false;
             f.allowsPlainHTTP = true;
         },
         {Availability::Kind::ready, {}},
         image,
         image,
         Dot::live,
         false},
        {"listener not ready",
         [](PairingFacts& f) {
             // Not ready, but with no failure recorded, so the web tile shows progress instead of
             // an error.
             f.listenerReady = false;
             f.isRunning = false;
         },
         {Availability::Kind::waiting, {}},
         progress,
         image,
         Dot::faint,
         false},
        {"no server",
         [](PairingFacts& f) {
             // The identity is missing too, yet the result is waiting and not "TLS identity
             // unavailable": with no server there is nothing to judge the identity by.
             f.hasServer = false;
             f.serverHasIdentity = false;
             f.isRunning = false;
             f.listenerReady = false;
         },
         {Availability::Kind::waiting, {}},
         progress,
         image,
         Dot::faint,
         false},
    };
    for (const auto& c : cases) {
        auto facts = readyFacts();
        c.change(facts);
        EXPECT_EQ(PairingQRCardModel::qrAvailability(facts), c.availability) << c.name;
        // The last argument says that a code image exists, so a message or progress tile in these
        // rows comes from the facts alone.
        EXPECT_EQ(PairingQRCardModel::tile(facts, Mode::web, true), c.web) << c.name;
        EXPECT_EQ(PairingQRCardModel::tile(facts, Mode::native, true), c.native) << c.name;
        EXPECT_EQ(PairingQRCardModel::dotTone(facts), c.dot) << c.name;
        EXPECT_EQ(PairingQRCardModel::showsRetry(facts), c.retry) << c.name;
    }
    // Without an image yet, a code that could show is the progress tile.
    EXPECT_EQ(PairingQRCardModel::tile(readyFacts(), Mode::web, false), progress);
    EXPECT_EQ(PairingQRCardModel::tile(readyFacts(), Mode::native, false), progress);
}

TEST(PairingQRCardModelTest, DotHelpAndCaptionCarryTheFullFingerprint) {
    auto facts = readyFacts();
    // Copied now, because the fingerprint in facts is replaced and then removed further down.
    const std::string full = *facts.certificateFingerprint;
    EXPECT_EQ(PairingQRCardModel::dotHelp(facts),
              "Web camera server on \u2014 encrypted (https, self-signed), reachable from any "
              "phone on the LAN\nCertificate SHA-256: " +
                  full);
    auto caption = PairingQRCardModel::caption(facts);
    // The caption's address never carries the join secret.
    EXPECT_EQ(caption.address, "https://10.77.0.2:8443/");
    // The visible line has the short form, while the help texts carry the full fingerprint to
    // compare with the browser's.
    EXPECT_EQ(caption.certificate, "cert AB:CD:EF:01\u2026E4:F5:06:17");
    EXPECT_EQ(caption.certificateHelp,
              "Self-signed certificate SHA-256 \u2014 compare with the browser's certificate "
              "details.\n" +
                  full);
    EXPECT_TRUE(caption.promptHelp.ends_with("Proceed/Visit.\nCertificate SHA-256: " + full));
    EXPECT_NE(caption.promptHelp.find("this computer's self-signed certificate"),
              std::string::npos);

    // Three parts are too few to shorten, so they are shown whole.
    facts.certificateFingerprint = "01:02:03";
    EXPECT_EQ(PairingQRCardModel::caption(facts).certificate, "cert 01:02:03");
    // Without a fingerprint the certificate line is absent, not empty, and both help texts lose
    // their last line along with the break before it.
    facts.certificateFingerprint.reset();
    caption = PairingQRCardModel::caption(facts);
    EXPECT_FALSE(caption.certificate);
    EXPECT_TRUE(caption.promptHelp.ends_with("Proceed/Visit."));
    EXPECT_EQ(PairingQRCardModel::dotHelp(facts).find('\n'), std::string::npos);
}

// No chip before anything is known and none after a contact. Only the noContact state raises it,
// so a card that was just opened does not warn.
TEST(PairingQRCardModelTest, NoPhoneChipOnlyWithoutContact) {
    auto facts = readyFacts();
    EXPECT_FALSE(PairingQRCardModel::reachabilityChip(facts));
    facts.reachability = PairingReachability::contacted({});
    EXPECT_FALSE(PairingQRCardModel::reachabilityChip(facts));
    facts.reachability = PairingReachability::noContact({});
    const auto chip = PairingQRCardModel::reachabilityChip(facts);
    // Asserted because the chip is dereferenced right after.
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->kind, OperatorStatusChip::Kind::noContact);
    EXPECT_EQ(chip->label, "NO PHONE");
    EXPECT_EQ(chip->help,
              "No phone has reached this computer while the QR code was on screen. Check that "
              "the phone is on the same Wi-Fi as this computer, and that the firewall is not "
              "blocking incoming connections.");
}

TEST(PairingSheetModelTest, ColumnsOfBothModes) {
    auto facts = readyFacts();
    const auto web = PairingSheetModel::column(Mode::web, facts);
    EXPECT_EQ(web.heading.title, "Open in a browser \u2014 no app");
    // Unlike the card's caption, the sheet's address includes the join secret, since this is the
    // one a phone opens.
    EXPECT_EQ(web.address, "https://10.77.0.2:8443/#j=Zm9vYmFyYmF6cXV4cXV1eA");
    EXPECT_EQ(web.note,
              "Keep the phone on the same Wi\u2011Fi as this computer. The first time each "
              "phone opens this, the browser shows a one\u2011time security warning \u2014 "
              "that's expected, just continue past it.");
    // The columns are complementary: web fills the address and has no rows, native fills the rows
    // and has no address.
    EXPECT_TRUE(web.rows.empty());
    EXPECT_EQ(web.joinsAs, "camera-21");

    const auto native = PairingSheetModel::column(Mode::native, facts);
    EXPECT_EQ(native.heading.title, "Use the LUMETRA app");
    EXPECT_EQ(native.heading.note, "For your own stage phones (Android app installed).");
    EXPECT_EQ(native.rows, (std::vector<PairingSheetModel::InfoRow>{
                               {"IP", "10.77.0.2", false}, {"ROOM", "lumetra-room", false}}));
    EXPECT_TRUE(native.address.empty());

    // Without network both show the dash; before an identity the address is plain.
    facts.hasNetwork = false;
    // The dash is set in the facts by the test itself; both columns only pass it on.
    facts.lanIP = "\u2014";
    facts.serverHasIdentity = false;
    // With the secret empty and no identity, the address falls back to http and has no fragment,
    // while the port stays 8443.
    facts.webJoinSecret.clear();
    EXPECT_EQ(PairingSheetModel::column(Mode::web, facts).address, "http://\u2014:8443/");
    EXPECT_EQ(PairingSheetModel::column(Mode::native, facts).rows[0].value, "\u2014");
}

}  // namespace
}  // namespace lumetra
