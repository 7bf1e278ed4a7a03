/*
 * Registers a log observer for the object's lifetime and copies each entry into a vector. One
 * mutex guards that vector, so entries may arrive on one thread while a test reads on another.
 */
#include "TestSupport/LogCapture.h"

namespace lumetra::testing {

LogCapture::LogCapture() {
    token_ = Log::addObserver([this](const Log::Entry& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    });
}

LogCapture::~LogCapture() { Log::removeObserver(token_); }

// Hands out a copy, so a caller can walk it while logging goes on.
std::vector<Log::Entry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<Log::Entry> LogCapture::matching(LogCategory category, const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::vector<Log::Entry> result;
    for (const auto& entry : entries_) {
        if (entry.category == category && entry.message.find(text) != std::string::npos) {
            result.push_back(entry);
        }
    }
    return result;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace lumetra::testing
