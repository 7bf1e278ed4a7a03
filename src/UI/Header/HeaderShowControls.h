#pragma once

#include "Platform/Image/Color.h"
#include "Recording/ShowRecordings.h"

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class ShowReceiver;
class StylePipeline;

// The four show buttons of the header (pause, black, record, freeze) and the record picker's
// choices, over the live objects. Without a receiver PAUSE is disabled; without a recording
// store REC is. Main thread.
class HeaderShowControls {
public:
    enum class Button { pause, black, record, freeze };
    static constexpr std::array<Button, 4> allButtons{Button::pause, Button::black, Button::record,
                                                      Button::freeze};

    struct Look {
        std::string_view probeID;
        std::string_view label;
        std::string_view icon;
        bool active = false;
        Color activeColor;
        std::string help;
        bool enabled = true;
        friend bool operator==(const Look&, const Look&) = default;
    };

    HeaderShowControls(StylePipeline& styles, ShowReceiver* receiver, ShowRecordings* recordings);

    Look look(Button button) const;
    // Runs the button's action; the record button stops every recording or opens the picker.
    void press(Button button);

    // The cameras the picker offers, in the receiver's order, each under its playback name, its
    // slot's name or its identity.
    std::vector<RecordingCameraEntry> onlineCameras() const;

    bool isPickerOpen() const { return pickerOpen_; }
    const std::set<std::string>& cameraSelection() const { return cameraSelection_; }
    bool includesOutput() const { return includeOutput_; }
    void setCameraSelected(const std::string& identity, bool selected);
    void setIncludeOutput(bool include) { includeOutput_ = include; }
    // Closes the picker (cancel, or a click outside it); the ticks stay until the next opening.
    void closePicker() { pickerOpen_ = false; }
    // Closes the picker and starts a session of the ticked cameras still listed, in list order,
    // and the output when ticked; nothing when nothing is ticked.
    void confirmStartRecording();

private:
    StylePipeline& styles_;
    ShowReceiver* receiver_;
    ShowRecordings* recordings_;
    bool pickerOpen_ = false;
    std::set<std::string> cameraSelection_;
    bool includeOutput_ = true;
};

}  // namespace lumetra
