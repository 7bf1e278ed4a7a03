/*
 * Fetches a report text from a provider again and again and writes it to one file, until a last
 * write at quit ends the series. A tick asks for the text, hands it to the serial queue and only
 * then arms the timer for the next tick, so a slow provider stretches the period instead of
 * letting requests overlap. The callbacks hold weak pointers, so a waiting timer does not keep the
 * object alive. Queue and final write share a small state, a mutex and a flag, that decides which
 * text lands last.
 */
#include "Diagnostics/DevDiagnosticsDump.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

namespace lumetra {

std::shared_ptr<DevDiagnosticsDump> DevDiagnosticsDump::make(TextProvider textProvider,
                                                             QuitTextProvider quitTextProvider,
                                                             std::filesystem::path directory,
                                                             MainQueue& queue,
                                                             SerialQueue& writes) {
    // The constructor is private, which rules out make_shared. The object must live in a
    // shared_ptr because tick relies on weak_from_this.
    return std::shared_ptr<DevDiagnosticsDump>(new DevDiagnosticsDump(
        std::move(textProvider), std::move(quitTextProvider), std::move(directory), queue, writes));
}

DevDiagnosticsDump::DevDiagnosticsDump(TextProvider textProvider, QuitTextProvider quitTextProvider,
                                       std::filesystem::path directory, MainQueue& queue,
                                       SerialQueue& writes)
    : textProvider_(std::move(textProvider)),
      quitTextProvider_(std::move(quitTextProvider)),
      directory_(std::move(directory)),
      queue_(queue),
      writes_(writes) {}

void DevDiagnosticsDump::start() {
    // A second start would otherwise begin a second chain of ticks beside the first.
    if (running_) {
        return;
    }
    running_ = true;
    tick();
}

void DevDiagnosticsDump::tick() {
    if (!running_) {
        return;
    }
    // The next write comes 10 s after this one is handed over.
    auto next = [weak = weak_from_this()] {
        // Checked again because the provider may answer after writeForTermination; a late answer
        // would otherwise arm a timer that was just cancelled.
        if (const auto self = weak.lock(); self && self->running_) {
            self->timer_ = self->queue_.scheduleOnce(intervalSeconds, [weak] {
                if (const auto self = weak.lock()) {
                    self->tick();
                }
            });
        }
    };
    if (!textProvider_) {
        next();
        return;
    }
    textProvider_([weak = weak_from_this(), next](std::optional<std::string> text) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (text && self->running_) {
            // The task carries its own copy of the path and a share of the state, so it can still
            // run after the object is gone.
            self->writes_.async(
                [state = self->writeState_, file = self->file(), text = std::move(*text)] {
                    std::lock_guard guard(state->mutex);
                    if (!state->terminated) {
                        writeAtomically(text, file);
                    }
                });
        }
        // Reached without a text too, so a missing report skips one round and the chain goes on.
        next();
    });
}

void DevDiagnosticsDump::writeForTermination() {
    running_ = false;
    timer_.cancel();
    // Fetched before the lock is taken, so a queued write need not wait while the report is made.
    const auto text = quitTextProvider_ ? quitTextProvider_() : std::nullopt;
    std::lock_guard guard(writeState_->mutex);
    // Set even when there is no text, so queued writes are dropped in that case as well. It is not
    // reset: a later start would tick but write nothing.
    writeState_->terminated = true;
    if (text) {
        writeAtomically(*text, file());
    }
}

void DevDiagnosticsDump::writeAtomically(const std::string& text,
                                         const std::filesystem::path& file) {
    if (auto made = makeDirectories(file.parent_path()); !made) {
        Log::diagnostics.error("dev diagnostics dump failed: {}", made.error().description());
        return;
    }
    if (auto written = writeFileAtomically(file, text, {.ownerOnly = true}); !written) {
        Log::diagnostics.error("dev diagnostics dump failed: {}", written.error().description());
    }
}

}  // namespace lumetra
