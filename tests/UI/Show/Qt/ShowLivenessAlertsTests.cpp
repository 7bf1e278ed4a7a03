/*
 * Opens the real quit and close-output alerts and answers each from a timer, since the call that
 * shows an alert returns only after the answer. Return and Escape must give false, and clicking
 * the confirming button must give true. The texts shown are captured on the way and compared too.
 */
#include "UI/Show/Qt/ShowLivenessAlerts.h"

#include "TestSupport/Qt/TestApplication.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Answers the next modal alert with a key, or by clicking the button of that text.
void answerNextAlert(std::function<void(QMessageBox&)> answer, std::string* seen = nullptr) {
    // Call this before opening the alert: the zero timer fires inside the alert's own event loop.
    QTimer::singleShot(0, [answer = std::move(answer), seen] {
        // The alert is found as the application's active modal widget, as the confirm functions
        // take no parent.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (seen) {
            *seen = (box->text() + " | " + box->informativeText()).toStdString();
        }
        answer(*box);
    });
}

TEST(ShowLivenessAlerts, ReturnAndEscapeCancelOnlyTheSecondButtonConfirms) {
    testing::testApplication();
    ShowLiveness live;
    // Naming the display makes the state count as live and supplies the name quoted in both texts.
    live.outputOnDisplay = "Projector";
    std::string seen;
    answerNextAlert([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, &seen);
    EXPECT_FALSE(ShowLivenessAlerts::confirmQuit(live));
    EXPECT_EQ(seen, "A show is live — quit LUMETRA? | Quitting will stop: output on Projector.");

    answerNextAlert([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, &seen);
    EXPECT_FALSE(ShowLivenessAlerts::confirmCloseOutput(live));
    EXPECT_EQ(seen,
              "A show is live — close the output? | The stage display will go dark. Live now: "
              "output on Projector.");

    answerNextAlert([](QMessageBox& box) {
        const auto buttons = box.buttons();
        for (QAbstractButton* button : buttons) {
            // Matched by text, so the order of the buttons does not matter.
            if (button->text() == "Close Output")
                button->click();
        }
    });
    EXPECT_TRUE(ShowLivenessAlerts::confirmCloseOutput(live));
}

}  // namespace
}  // namespace lumetra
