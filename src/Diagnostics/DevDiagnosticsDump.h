#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;
class SerialQueue;

// For developers (LUMETRA_DEV_DIAGNOSTICS_DUMP=1): the whole diagnostics report in
// "Diagnostics/dev-diagnostics.txt" of the data folder, written at once, every 10 s after each
// write and once more at quit. Main thread; the periodic writes go to the given serial queue.
class DevDiagnosticsDump : public std::enable_shared_from_this<DevDiagnosticsDump> {
public:
    // Asks for the report on the main thread; answers there, no text when there is none.
    using TextProvider = std::function<void(std::function<void(std::optional<std::string>)>)>;
    using QuitTextProvider = std::function<std::optional<std::string>()>;

    static constexpr double intervalSeconds = 10.0;
    static constexpr const char* environmentVariable = "LUMETRA_DEV_DIAGNOSTICS_DUMP";

    static std::shared_ptr<DevDiagnosticsDump> make(TextProvider textProvider,
                                                    QuitTextProvider quitTextProvider,
                                                    std::filesystem::path directory,
                                                    MainQueue& queue, SerialQueue& writes);

    std::filesystem::path file() const {
        return directory_ / "Diagnostics" / "dev-diagnostics.txt";
    }
    bool isRunning() const { return running_; }

    // Starts the periodic writer unless it runs.
    void start();
    // Stops the periodic writer and writes once, on this thread; a periodic write still queued
    // is dropped.
    void writeForTermination();

    // By temporary file and rename, 0600; a failure is logged, never returned.
    static void writeAtomically(const std::string& text, const std::filesystem::path& file);

private:
    DevDiagnosticsDump(TextProvider textProvider, QuitTextProvider quitTextProvider,
                       std::filesystem::path directory, MainQueue& queue, SerialQueue& writes);
    void tick();

    TextProvider textProvider_;
    QuitTextProvider quitTextProvider_;
    std::filesystem::path directory_;
    MainQueue& queue_;
    SerialQueue& writes_;
    TimerHandle timer_;
    bool running_ = false;
    // Held by every write; after the last write no periodic one lands.
    struct WriteState {
        std::mutex mutex;
        bool terminated = false;
    };
    std::shared_ptr<WriteState> writeState_ = std::make_shared<WriteState>();
};

}  // namespace lumetra
