#pragma once

#include "Recording/ShowRecordings.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace lumetra {

// What the record popover's content, the session picker, is made with each time the popover
// opens: the cameras to offer, two-way bindings to the ticked cameras and to the program output,
// and the two buttons' actions. The owner keeps the state; the picker keeps none. Main thread.
struct SessionPickerBindings {
    std::vector<RecordingCameraEntry> cameras;
    std::function<std::set<std::string>()> selection;
    std::function<void(const std::set<std::string>&)> setSelection;
    std::function<bool()> includeOutput;
    std::function<void(bool)> setIncludeOutput;
    std::function<void()> onStart;
    std::function<void()> onCancel;
};

// Makes the picker's widget, owned by parent.
using SessionPickerFactory = std::function<QWidget*(SessionPickerBindings, QWidget* parent)>;

}  // namespace lumetra
