#pragma once

#include "UI/Show/ShowLiveness.h"

#include <string>

namespace lumetra {

// The confirmations before ending a live show: modal QMessageBox warnings with "Cancel" first
// and the default, so Return and Escape cancel. Main thread; each blocks until answered.
struct ShowLivenessAlerts {
    // True only when the confirm button was chosen.
    static bool run(const std::string& message, const std::string& info,
                    const std::string& confirm);
    static bool confirmQuit(const ShowLiveness& liveness);
    static bool confirmCloseOutput(const ShowLiveness& liveness);
};

}  // namespace lumetra
