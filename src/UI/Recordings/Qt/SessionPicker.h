#pragma once

#include "UI/Recordings/Qt/SessionPickerBindings.h"

#include <QWidget>

#include <map>
#include <string>

class QLabel;

namespace lumetra {

class PickerCheckbox;
class RowButton;

// The content of the record popover: what one recording session records. The title, the
// "Program output" checkbox with its warning while unticked, one checkbox per online camera (or
// a line saying there is none), CANCEL and START SESSION. The ticks live in the owner's
// bindings; every click writes them and the view redraws from them. Return starts while a start
// is possible, Escape cancels. Main thread.
class SessionPicker final : public QWidget {
    Q_OBJECT
public:
    SessionPicker(SessionPickerBindings bindings, QWidget* parent = nullptr);

    // The factory the header's record button is given.
    static SessionPickerFactory factory();

    bool canStart() const;
    RowButton* startButton() const { return start_; }
    RowButton* cancelButton() const { return cancel_; }
    PickerCheckbox* outputCheckbox() const { return output_; }
    QLabel* outputWarning() const { return warning_; }
    // None for an identity not listed.
    PickerCheckbox* cameraCheckbox(const std::string& identity) const;
    QLabel* emptyLine() const { return empty_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SessionPickerBindings bindings_;
    PickerCheckbox* output_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* divider_ = nullptr;
    std::map<std::string, PickerCheckbox*> cameraBoxes_;
    RowButton* cancel_ = nullptr;
    RowButton* start_ = nullptr;
};

}  // namespace lumetra
