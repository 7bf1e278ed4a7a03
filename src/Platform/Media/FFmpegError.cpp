/*
 * Builds EncoderError values and sends FFmpeg's log through the application's own. The callback is
 * installed once per process, while quietScopes is counted per thread, so a QuietFFmpegLog
 * silences the thread that made it and has to be destroyed on that same thread.
 */
#include "Platform/Media/FFmpegError.h"

#include "Platform/Runtime/Log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>

namespace lumetra {

namespace {

// A count rather than a flag, so that the end of an inner scope does not bring the messages back
// while an outer one lives.
thread_local int quietScopes = 0;

}  // namespace

EncoderError ffmpegError(int code, std::string_view context) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return {code, std::string(context) + ": " + text};
}

EncoderError invalidInput(std::string text) {
    return {AVERROR(EINVAL), std::move(text)};
}

void routeFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback([](void* context, int level, const char* format, va_list arguments) {
            // FFmpeg applies av_log_set_level in its default callback only, so a replacement has
            // to compare the level itself.
            if (level > AV_LOG_ERROR || quietScopes > 0) {
                return;
            }
            char line[1024];
            int prefix = 1;
            av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (!text.empty()) {
                Log::media.error("[FFmpeg] {}", text);
            }
        });
    });
}

QuietFFmpegLog::QuietFFmpegLog() {
    routeFFmpegLog();
    ++quietScopes;
}

QuietFFmpegLog::~QuietFFmpegLog() {
    --quietScopes;
}

}  // namespace lumetra
