/*
 * Asks for confirmation in a modal warning box and reports the answer as a bool. The two named
 * questions differ only in their texts, which come partly from the liveness they are given; both
 * go through run().
 */
#include "UI/Show/Qt/ShowLivenessAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra {

bool ShowLivenessAlerts::run(const std::string& message, const std::string& info,
                             const std::string& confirm) {
    QMessageBox box(QMessageBox::Warning, "LUMETRA", QString::fromStdString(message),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName("showLivenessAlert");
    box.setInformativeText(QString::fromStdString(info));
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    QPushButton* accept = box.addButton(QString::fromStdString(confirm), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compares the button itself, because exec()'s result is not a standard button code when
    // buttons are custom. Escape or closing the box counts as Cancel, so the result is false. The
    // box owns both buttons, so this must happen before it goes.
    return box.clickedButton() == accept;
}

bool ShowLivenessAlerts::confirmQuit(const ShowLiveness& liveness) {
    return run("A show is live — quit LUMETRA?", liveness.quitInformativeText(), "Quit");
}

bool ShowLivenessAlerts::confirmCloseOutput(const ShowLiveness& liveness) {
    return run("A show is live — close the output?", liveness.closeOutputInformativeText(),
               "Close Output");
}

}  // namespace lumetra
