#include "Receiver/PairingQR.h"

#include "Pairing/WebJoinSecret.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumetra {
namespace {

class PairingQRTest : public ::testing::Test {
protected:
    // The owner refreshes when it is due, rotating the join secret.
    void refresh(bool rotate = false, bool revoking = false) {
        qr->refresh(queue->now(), target, rotate, revoking);
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::optional<PairingQR::LinkTarget> target =
        PairingQR::LinkTarget{"10.77.0.2", 8443, "AB:CD:EF", std::string(64, 'A')};
    int due = 0;
    std::optional<PairingQR> qr{std::in_place, queue, [this] {
                                    ++due;
                                    refresh(true);
                                }};
};

TEST_F(PairingQRTest, EachRefreshIssuesACodeWithItsLinkAndImage) {
    EXPECT_FALSE(qr->joinSecretBox());
    refresh();
    const auto code = qr->code();
    EXPECT_EQ(code.size(), 22u);
    EXPECT_EQ(qr->url(), "lumetra://pair?i=10.77.0.2&x=8443&c=" + code +
                             "&fp=ABCDEF&spki=" + std::string(64, 'a'));
    ASSERT_TRUE(qr->image());
    EXPECT_EQ(qr->image()->width, PairingQR::imageSize);
    EXPECT_EQ(qr->port(), 8443);
    ASSERT_TRUE(qr->joinSecretBox());
    EXPECT_FALSE(qr->joinSecret().empty());
    EXPECT_EQ(qr->joinSecretBox()->value(), qr->joinSecret());

    // Without a target the code is new, but there is no link; the port of the last one stays.
    const auto secret = qr->joinSecret();
    target.reset();
    refresh();
    EXPECT_NE(qr->code(), code);
    EXPECT_FALSE(qr->url());
    EXPECT_FALSE(qr->image());
    EXPECT_EQ(qr->port(), 8443);
    EXPECT_EQ(qr->joinSecret(), secret) << "a refresh rotates only when asked";
}

TEST_F(PairingQRTest, TheNextCodeIsDueBeforeThisOneExpiresAndRotatesTheSecret) {
    refresh();
    const auto code = qr->code();
    const auto secret = qr->joinSecret();
    queue->advance(869);
    EXPECT_EQ(due, 0);
    queue->advance(1);
    EXPECT_EQ(due, 1);
    EXPECT_NE(qr->code(), code);
    EXPECT_NE(qr->joinSecret(), secret);
    // The secret before the rotation is still honoured for its grace, unless it was revoked.
    EXPECT_TRUE(qr->joinSecretBox()->matches(secret));
    const auto revoked = qr->joinSecret();
    refresh(true, true);
    EXPECT_FALSE(qr->joinSecretBox()->matches(revoked));
    EXPECT_TRUE(qr->refreshArmed());

    // Once gone, the armed refresh does not run.
    qr.reset();
    queue->advance(900);
    EXPECT_EQ(due, 1);
}

TEST_F(PairingQRTest, ACodeIsTakenOnceAndNotAfterItExpired) {
    refresh();
    const auto code = qr->code();
    EXPECT_EQ(qr->take(code, queue->now()), PairingCodes::Match::current);
    EXPECT_EQ(qr->take(code, queue->now()), PairingCodes::Match::alreadyUsed);
    refresh();
    const auto next = qr->code();
    qr->expireForTesting(queue->now());
    EXPECT_FALSE(qr->refreshArmed());
    EXPECT_EQ(qr->take(next, queue->now()), PairingCodes::Match::invalid);
}

}  // namespace
}  // namespace lumetra
