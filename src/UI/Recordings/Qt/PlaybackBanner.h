#pragma once

#include "UI/Recordings/Qt/RowPanel.h"

#include <functional>
#include <string>

namespace lumetra {

class RowButton;

// What plays back as a camera source: a symbol, a title over the playing label, and one stop
// button, on a faint live-coloured panel. The clip form reads "PLAYBACK SOURCE" and STOP CLIP.
// Main thread.
class PlaybackBanner : public RowPanel {
    Q_OBJECT
public:
    PlaybackBanner(std::function<void()> onStop, QWidget* parent = nullptr);

    // The playing clip's label.
    void setLabel(const std::string& label);
    const PlainLine* titleLine() const { return title_; }
    const PlainLine* labelLine() const { return label_; }
    RowButton* stopButton() const { return stop_; }

protected:
    struct Form {
        const char* symbol;
        const char* stopText;
        const char* stopHelp;
    };
    PlaybackBanner(const Form& form, std::function<void()> onStop, QWidget* parent);
    void setTitle(const std::string& title);

private:
    PlainLine* title_;
    PlainLine* label_;
    RowButton* stop_;
};

// The session form: "PLAYBACK SESSION · n SOURCES" over the session's label, and STOP SESSION.
class SessionPlaybackBanner final : public PlaybackBanner {
    Q_OBJECT
public:
    SessionPlaybackBanner(std::function<void()> onStop, QWidget* parent = nullptr);
    void setSession(std::size_t sources, const std::string& label);
};

}  // namespace lumetra
