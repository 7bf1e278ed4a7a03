/*
 * Drives a confirmation alert that blocks until it is answered. A zero-delay timer, queued before
 * the alert opens, finds the message box from inside the alert's own event loop, copies its texts
 * and answers it with a key, a click or a reject. The tests then compare the returned bool and the
 * copied texts.
 */
#include "UI/Kit/Qt/ConfirmAlert.h"

#include "TestSupport/Qt/TestApplication.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Answers the alert once it shows: `answer` acts on it; what it found is kept for the checks.
struct Answer {
    QString text;
    QString informative;
    // Tells a refused alert from one the timer never found, since a false result alone would look
    // the same.
    bool answered = false;
};

// The timer has to be queued first, because confirmAlert returns only after the answer. The
// lambda's references stay valid for the same reason: this frame is still alive while the alert
// runs.
bool ask(bool destructive, const std::function<void(QMessageBox&)>& answer, Answer& seen) {
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                seen.text = box->text();
                seen.informative = box->informativeText();
                seen.answered = true;
                answer(*box);
                return;
            }
        }
    });
    return confirmAlert(nullptr, "Forget camera?", "<b>Drummer</b> goes.", "Forget", destructive);
}

// A stray Return or Escape changes nothing; only the action's own button confirms.
TEST(ConfirmAlert, ReturnAndEscapeCancelAndOnlyTheActionConfirms) {
    testing::testApplication();
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> answer;
        bool confirmed;
    };
    const Case cases[] = {
        {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"Forget",
         [](QMessageBox& box) {
             for (auto* button : box.buttons()) {
                 if (button->text() == "Forget") {
                     button->click();
                 }
             }
         },
         true},
    };
    for (const auto& c : cases) {
        Answer seen;
        EXPECT_EQ(ask(true, c.answer, seen), c.confirmed) << c.what;
        EXPECT_TRUE(seen.answered) << c.what;
        EXPECT_EQ(seen.text, "Forget camera?");
        EXPECT_EQ(seen.informative, "<b>Drummer</b> goes.");
    }
}

// The camera's name in the message is drawn as its characters.
TEST(ConfirmAlert, TheMessageIsPlainText) {
    testing::testApplication();
    Answer seen;
    // Starts at a value other than the expected one, so a label that isn't found fails the check
    // too.
    Qt::TextFormat format = Qt::AutoText;
    ask(
        false,
        [&format](QMessageBox& box) {
            // Looks the label up by the object name Qt gives it inside QMessageBox.
            if (auto* line = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
                format = line->textFormat();
            }
            box.reject();
        },
        seen);
    EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace lumetra
