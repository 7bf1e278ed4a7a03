#pragma once

#include "Platform/Runtime/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace lumetra::testing {

// Collects every log entry made while it exists. Thread safe.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Log::Entry> entries() const;
    // Entries of one category whose message contains the text.
    std::vector<Log::Entry> matching(LogCategory category, const std::string& text) const;
    std::size_t count(LogCategory category, const std::string& text) const {
        return matching(category, text).size();
    }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Log::Entry> entries_;
    int token_ = 0;
};

}  // namespace lumetra::testing
