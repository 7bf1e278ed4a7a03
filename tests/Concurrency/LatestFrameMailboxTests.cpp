/*
 * Checks that the mailbox keeps only the newest image between deliveries and counts what it
 * replaced. Submitting hands a work item to the hop function given to make; in the fixture that
 * item waits on a manual queue, so the test decides when delivery happens. The last test runs the
 * item at once instead.
 */
#include "Concurrency/LatestFrameMailbox.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumetra {
namespace {

using Mailbox = LatestFrameMailbox<int>;

struct MailboxFixture : ::testing::Test {
    // Declared before the mailbox, whose hop posts to it, so it is also destroyed later.
    ManualMainQueue queue;
    std::shared_ptr<Mailbox> mailbox =
        Mailbox::make([this](Mailbox::WorkItem item) { queue.post(std::move(item)); });
    std::vector<int> delivered;

    void installHandler() {
        mailbox->setOnFrame([this](int image) { delivered.push_back(image); });
    }
};

TEST_F(MailboxFixture, SubmitsBeforeTheMainThreadRunsCoalesceIntoTheNewest) {
    installHandler();
    mailbox->submit(1);
    mailbox->submit(2);
    mailbox->submit(3);
    // Three submits share one queued item; the metrics below read 3 submitted, 1 delivered, 2
    // coalesced.
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<int>{3});
    EXPECT_EQ(mailbox->metrics(), (Mailbox::Metrics{3, 1, 2}));
}

TEST_F(MailboxFixture, ADeliveryBetweenSubmitsCoalescesNothing) {
    installHandler();
    mailbox->submit(1);
    queue.runUntilIdle();
    mailbox->submit(2);
    queue.runUntilIdle();
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(mailbox->metrics(), (Mailbox::Metrics{2, 2, 0}));
}

TEST_F(MailboxFixture, ADeliveryWithoutHandlerStillCountsTheImage) {
    mailbox->submit(7);
    queue.runUntilIdle();
    EXPECT_EQ(mailbox->metrics(), (Mailbox::Metrics{1, 1, 0}));
    // Installing a handler late does not replay 7, which was already consumed; only 8 arrives.
    installHandler();
    mailbox->submit(8);
    queue.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<int>{8});
}

TEST_F(MailboxFixture, AMailboxDestroyedWithAnImagePendingDeliversNothing) {
    int calls = 0;
    mailbox->setOnFrame([&](int) { ++calls; });
    mailbox->submit(1);
    mailbox.reset();
    // The posted item still runs, hence the 1, but it must not own the mailbox or the image would
    // be delivered.
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    EXPECT_EQ(calls, 0);
}

TEST_F(MailboxFixture, AHandlerMaySubmitAndReplaceItselfWithoutDeadlock) {
    std::vector<int> second;
    mailbox->setOnFrame([&](int image) {
        delivered.push_back(image);
        // The running handler uses its captures again after this call, so the mailbox must keep it
        // alive until it returns. Image 10 goes to the old handler and 11 to the new one.
        mailbox->setOnFrame([&](int next) { second.push_back(next); });
        mailbox->submit(image + 1);
    });
    mailbox->submit(10);
    queue.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<int>{10});
    EXPECT_EQ(second, std::vector<int>{11});
    EXPECT_EQ(mailbox->metrics(), (Mailbox::Metrics{2, 2, 0}));
}

TEST(LatestFrameMailbox, AHopThatRunsAtOnceDeliversEverySubmit) {
    std::vector<int> delivered;
    // Delivery happens inside submit, so submit must not hold a lock that delivery needs while it
    // passes the item on.
    auto mailbox = Mailbox::make([](Mailbox::WorkItem item) { item(); });
    mailbox->setOnFrame([&](int image) { delivered.push_back(image); });
    for (int i = 0; i < 5; ++i) {
        mailbox->submit(i);
    }
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mailbox->metrics(), (Mailbox::Metrics{5, 5, 0}));
}

}  // namespace
}  // namespace lumetra
