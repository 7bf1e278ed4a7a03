#pragma once

#include <optional>
#include <string>

namespace lumetra {

// Where an import batch stands when a file begins.
struct MediaImportProgress {
    // Files of the batch already handled (arrived or failed) when the current one began.
    int completed = 0;
    // Files of the batch with a media extension.
    int total = 0;
    // The source's own name.
    std::optional<std::string> currentFileName;

    friend bool operator==(const MediaImportProgress&, const MediaImportProgress&) = default;
};

// What the media library shows about imports: none yet, a file being copied, or the counts of
// the batch that ended last.
struct MediaImportState {
    enum class Case { idle, importing, finished };

    Case state = Case::idle;
    // While importing.
    MediaImportProgress progress;
    // Once finished: files that arrived, and files rejected for their extension plus failed
    // copies.
    int imported = 0;
    int failed = 0;

    static MediaImportState idle() { return {}; }
    static MediaImportState importing(MediaImportProgress progress) {
        return {Case::importing, std::move(progress), 0, 0};
    }
    static MediaImportState finished(int imported, int failed) {
        return {Case::finished, {}, imported, failed};
    }

    friend bool operator==(const MediaImportState&, const MediaImportState&) = default;
};

}  // namespace lumetra
