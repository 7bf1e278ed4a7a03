/*
 * Decides which of two recordings is listed first; two outputs rank as equal, which keeps the
 * order strict, as sorting requires.
 */
#include "Recording/ActiveRecordingStatus.h"

#include "Platform/Text/TextLocale.h"

namespace lumetra {

bool ActiveRecordingStatus::comesBefore(const RecordingTarget& a, std::string_view aLabel,
                                        const RecordingTarget& b, std::string_view bLabel) {
    if (a.isOutput() || b.isOutput()) {
        return a.isOutput() && !b.isOutput();
    }
    return TextLocale::user().compareCaseInsensitive(aLabel, bLabel) < 0;
}

}  // namespace lumetra
