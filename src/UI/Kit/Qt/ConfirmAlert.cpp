/*
 * Asks for confirmation in a modal box, blocking until it closes, and returns true only when the
 * action button was clicked.
 */
#include "UI/Kit/Qt/ConfirmAlert.h"

#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace lumetra {

bool confirmAlert(QWidget* parent, const QString& title, const QString& message,
                  const QString& action, bool destructive) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    // Names in both lines come from cameras and files: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    // Looked up after setInformativeText(), which creates this label; an empty message creates
    // none, hence the check.
    if (auto* line = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
        line->setTextFormat(Qt::PlainText);
    }
    QPushButton* yes =
        box.addButton(action, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    if (destructive) {
        yes->setStyleSheet(QString("color: %1;").arg(toQColor(Theme::danger).name()));
    }
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    // Cancel is both the default and the Escape button, so dismissing the box or pressing Return
    // as it opens does not confirm.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace lumetra
