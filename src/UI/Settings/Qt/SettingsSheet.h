#pragma once

#include <QDialog>

#include <memory>

namespace lumetra {

class MainQueue;
class StreamOutput;
class StreamSettingsSection;

// The settings sheet over the main window: "SETTINGS" with its close button, and its sections
// (STREAM for now). 380 px wide, as tall as the window allows up to 640 (at least 420); Escape
// closes it.
class SettingsSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;
    static constexpr double preferredHeight = 640;
    static constexpr double minimumHeight = 420;

    SettingsSheet(std::shared_ptr<StreamOutput> stream, bool programAudioOn,
                  QWidget* parent = nullptr, MainQueue* queue = nullptr);

    StreamSettingsSection* streamSection() const { return stream_; }

private:
    StreamSettingsSection* stream_;
};

}  // namespace lumetra
