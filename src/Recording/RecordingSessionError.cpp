/*
 * Turns each writer failure into the English sentence shown to the operator, with a switch whose
 * closing return, the same text as writerFailed, answers for a value outside the enumerators.
 */
#include "Recording/RecordingSessionError.h"

namespace lumetra {

std::string_view describe(RecordingSessionError error) {
    switch (error) {
        case RecordingSessionError::writerFailed:
            return "The recording writer failed (disk full or I/O error).";
        case RecordingSessionError::appendRejected:
            return "A frame was rejected by the recording writer (disk full or I/O error).";
        case RecordingSessionError::writerSetupFailed:
            return "The recording file could not be created (folder missing or not writable).";
    }
    return "The recording writer failed (disk full or I/O error).";
}

}  // namespace lumetra
