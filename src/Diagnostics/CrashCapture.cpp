/*
 * Keeps one crash record per launch and tells at the next launch how the previous session ended.
 * install judges the old markers and record first, then creates an empty record, rewrites the
 * markers, prepares the header and opens the descriptor that later sections go through. A fatal
 * signal runs writeSignalFirst on storage set up beforehand. An uncaught exception is written by
 * handleTerminate through appendSection, and its abort then takes the signal path into the same
 * record. markCleanShutdown removes the active marker, so one still present at the next launch
 * means an unclean end.
 */
#include "Diagnostics/CrashCapture.h"

#include "Diagnostics/DiagnosticsPersistence.h"
#include "Diagnostics/EventLog.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/FileSystem.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace lumetra {

namespace {

constexpr std::array<int, 6> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP};
constexpr std::size_t scratchSize = 256;
constexpr int frameCapacity = 128;
constexpr int framesWritten = 64;
constexpr int interruptRetries = 8;
constexpr std::string_view tailMarker = "\n=== Lumetra event log tail ===\n";

// Everything the handlers touch exists before any signal: static storage, or the header block
// made at launch.
CrashCapture::PreviousSessionOutcome previousOutcome;
// -1 means no record is open; appendSection and writeSignalFirst then write nothing. Atomic
// because a handler may read it on whatever thread the signal arrives.
std::atomic<int> recordDescriptor{-1};
bool osHandlersInstalled = false;
std::atomic<char*> headerBytes{nullptr};
std::atomic<std::size_t> headerLength{0};
// Set once the header has gone into the current record through appendSection, so that the signal
// path does not repeat it.
std::atomic<bool> headerWritten{false};
bool buffersPrepared = false;
// The one line buffer of the signal path: each line is built from position 0 and written out
// before the next one overwrites it.
char scratch[scratchSize];
void* frames[frameCapacity];
char eventTail[EventLog::rawTailCapacity];
const EventLog* tailSource = nullptr;

ssize_t systemWrite(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

// Goes on after partial writes until every byte is out. Up to eight interruptions are retried over
// the whole call and the ninth fails; a result of 0 also fails, so a descriptor that takes nothing
// cannot keep a dying process looping.
bool writeFully(int fd, const char* bytes, std::size_t count, CrashCapture::Writer writer) {
    int interruptions = 0;
    while (count > 0) {
        const ssize_t written = writer(fd, bytes, count);
        if (written < 0 && errno == EINTR && ++interruptions <= interruptRetries) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Line by line, each followed by fsync, so whatever was written before the process dies is on
// disk.
bool emitLines(int fd, const char* bytes, std::size_t count, CrashCapture::Writer writer) {
    std::size_t start = 0;
    while (start < count) {
        // The newline belongs to its line, and a last line without one runs to the end: "a\nb"
        // goes out as "a\n" and then "b".
        const void* newline = std::memchr(bytes + start, '\n', count - start);
        const std::size_t end =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes) + 1
                    : count;
        if (!writeFully(fd, bytes + start, end - start, writer)) {
            return false;
        }
        ::fsync(fd);
        start = end;
    }
    return true;
}

// Appends text at position while it fits; returns the new position.
std::size_t appendText(std::size_t position, const char* text) {
    const std::size_t length = std::strlen(text);
    // Text that does not fit is left out whole, and the unchanged position lets the caller carry
    // on with the next piece.
    if (position + length > scratchSize) {
        return position;
    }
    std::memcpy(scratch + position, text, length);
    return position + length;
}

std::size_t appendInt(std::size_t position, long long value) {
    if (value < 0) {
        value = 0;
    }
    char digits[24];
    int count = 0;
    // Digits come out lowest first, so 142 is stored as 2, 4, 1 and copied backwards below. The do
    // loop makes 0 print one digit, and 24 places are enough for the 19 digits of the largest long
    // long.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (position + static_cast<std::size_t>(count) > scratchSize) {
        return position;
    }
    for (int i = count - 1; i >= 0; --i) {
        scratch[position++] = digits[i];
    }
    return position;
}

bool writeScratchLine(int fd, std::size_t length, CrashCapture::Writer writer) {
    if (!writeFully(fd, scratch, length, writer)) {
        return false;
    }
    ::fsync(fd);
    return true;
}

// Writes the record, then restores the default action and raises the signal again. The signal is
// blocked while its handler runs, so the raised one is delivered on return and ends the process
// with the original signal as its cause.
void handleFatalSignal(int signal) {
    CrashCapture::writeSignalFirst(signal, recordDescriptor.load(), systemWrite);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
}

std::string demangled(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below, which accepts null.
    // When demangling fails the raw name is used.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

// The C++ form of an uncaught exception: the program ends through std::terminate.
[[noreturn]] void handleTerminate() {
    // std::terminate can also be called with no exception in flight; then there is nothing to
    // describe and only the abort below leaves a trace.
    if (auto exception = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::string name = type ? demangled(type->name()) : "unknown exception";
        std::string reason;
        try {
            // Rethrowing is the way to reach what() from an exception_ptr. An exception not
            // derived from std::exception leaves the reason empty, and recordUncaughtException
            // then omits that line.
            std::rethrow_exception(exception);
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
        }
        void* stack[frameCapacity];
        const int count = ::backtrace(stack, frameCapacity);
        std::vector<std::string> callStack;
        // The strings share one allocation with the pointer array, so a single free releases them
        // all. A null result leaves the call stack empty, but the exception is still recorded.
        if (char** symbols = ::backtrace_symbols(stack, count)) {
            callStack.assign(symbols, symbols + count);
            std::free(symbols);
        }
        CrashCapture::recordUncaughtException(name, reason, callStack);
    }
    // Raises SIGABRT, so with the handlers installed a signal section follows the exception
    // section in the same record.
    std::abort();
}

void writeHeaderOnce(int fd) {
    const char* header = headerBytes.load();
    // The exchange lets just one of several callers write the header. The flag is set before the
    // write, so a failed write is not tried again.
    if (header != nullptr && !headerWritten.exchange(true)) {
        writeFully(fd, header, headerLength.load(), systemWrite);
    }
}

std::string trimmed(std::string text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    return std::string(first, text.end());
}

}  // namespace

std::string CrashCapture::PreviousSessionOutcome::summary() const {
    // A switch without a default lets the compiler point out a new kind; the empty return covers a
    // value outside the enumerators.
    switch (kind) {
        case Kind::crashed:
            return "Previous session: CRASHED (report: " + report + ")";
        case Kind::stalled:
            return "Previous session: MAIN THREAD STALLED (report: " + report + ")";
        case Kind::clean:
            return "Previous session: clean shutdown";
        case Kind::uncleanNoTrace:
            return "Previous session: ended uncleanly (no crash trace)";
    }
    return {};
}

const std::filesystem::path& CrashCapture::defaultDirectory() {
    static const std::filesystem::path folder = AppStorage::directory("Diagnostics");
    return folder;
}

CrashCapture::PreviousSessionOutcome CrashCapture::install(
    const std::filesystem::path& directory, const std::string& appVersion,
    const std::optional<std::string>& buildSHA, pid_t pid, WallClockTime now,
    bool installOSHandlers, const std::optional<ImageInfo>& imageInfo) {
    (void)makeDirectories(directory);
    // Must come before the marker writes below: they replace the name of the last session and
    // create the active marker, after which every previous session would look unclean.
    previousOutcome = evaluatePreviousSession(directory);
    const std::string name = recordName(now);
    const auto record = directory / name;
    // The header goes in with the first section (any writer's), so a record that stays empty
    // says that nothing happened.
    (void)writeFileAtomically(record, std::string_view{}, {.ownerOnly = true});
    // Done before the handlers are installed, so a signal caught by them finds the header and the
    // loaded unwinder ready.
    prepareCrashBuffers(renderHeader(appVersion, buildSHA, pid, now, imageInfo));
    (void)writeFileAtomically(directory / sessionLastName, name, {.ownerOnly = true});
    (void)writeFileAtomically(directory / sessionActiveName, name, {.ownerOnly = true});
    pruneCrashReports(directory, 10);
    // O_APPEND puts each write at the current end of the record, so sections from different
    // writers do not overwrite each other. If the open fails, -1 is stored and later sections are
    // dropped.
    const int descriptor = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The new descriptor is published before the old one is closed, so a later load cannot pick up
    // the closed number.
    if (const int old = recordDescriptor.exchange(descriptor); old >= 0) {
        ::close(old);
    }
    if (installOSHandlers) {
        installOSHandlersIfNeeded();
    }
    return previousOutcome;
}

std::optional<CrashCapture::ImageInfo> CrashCapture::liveImageInfo() {
    std::optional<ImageInfo> info;
    // The first object the loader reports is the executable itself.
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* result) -> int {
            auto& found = *static_cast<std::optional<ImageInfo>*>(result);
            for (int i = 0; i < object->dlpi_phnum && !found; ++i) {
                const auto& header = object->dlpi_phdr[i];
                if (header.p_type != PT_NOTE) {
                    continue;
                }
                // The segment's address in the file plus the address the executable was loaded at
                // gives its place in memory.
                const auto* cursor =
                    reinterpret_cast<const unsigned char*>(object->dlpi_addr + header.p_vaddr);
                const auto* end = cursor + header.p_memsz;
                while (cursor + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, cursor, sizeof note);
                    const auto* name = cursor + sizeof note;
                    // Name and descriptor are each padded to a multiple of 4: a name of 5 bytes
                    // takes 8. With a 12-byte note header, a 4-byte name and a 20-byte descriptor,
                    // the next note starts 36 bytes on.
                    const auto* descriptor = name + ((note.n_namesz + 3) & ~3u);
                    const auto* next = descriptor + ((note.n_descsz + 3) & ~3u);
                    // A note whose stated sizes run past the segment ends the search there, before
                    // its name or descriptor is read.
                    if (next > end) {
                        break;
                    }
                    // The owner name counts its terminating null, hence 4 bytes for "GNU". Note
                    // types are numbered per owner, so the type alone would not identify a build
                    // ID.
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0) {
                        std::string hex;
                        for (std::uint32_t b = 0; b < note.n_descsz; ++b) {
                            hex += fmt::format("{:02X}", descriptor[b]);
                        }
                        found = ImageInfo{hex, static_cast<std::int64_t>(object->dlpi_addr)};
                        break;
                    }
                    cursor = next;
                }
            }
            return 1;  // only the executable
        },
        &info);
    return info;
}

// Only the active marker goes; the file naming the last record stays, so the next launch can still
// find that record and report a stall in it.
void CrashCapture::markCleanShutdown(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove(directory / sessionActiveName, ignored);
}

CrashCapture::PreviousSessionOutcome CrashCapture::previousSessionOutcome() {
    return previousOutcome;
}

int CrashCapture::reportFD() {
    return recordDescriptor.load();
}

CrashCapture::PreviousSessionOutcome CrashCapture::evaluatePreviousSession(
    const std::filesystem::path& directory) {
    const auto last = readTextFile(directory / sessionLastName);
    const std::string name = last ? trimmed(*last) : std::string();
    // No name, as on a first launch, counts as clean whether or not the active marker exists.
    if (name.empty()) {
        return PreviousSessionOutcome::clean();
    }
    std::error_code error;
    const bool active = std::filesystem::exists(directory / sessionActiveName, error);
    // The name comes from a file: only a plain name in this folder is read or deleted.
    const bool plain = name.find('/') == std::string::npos && name != "." && name != "..";
    const auto record = plain ? readTextFile(directory / name) : std::nullopt;
    // Looked up before the branches because a stall is reported after a clean exit too.
    const bool stalled = record && record->find(stallSectionMarker) != std::string::npos;
    if (active) {
        if (!record) {
            return PreviousSessionOutcome::uncleanNoTrace();
        }
        // Tested before the stall, so a session that stalled and then crashed is reported as
        // crashed.
        if (isCrashRecord(*record)) {
            return PreviousSessionOutcome::crashed(name);
        }
        return stalled ? PreviousSessionOutcome::stalled(name)
                       : PreviousSessionOutcome::uncleanNoTrace();
    }
    if (stalled) {
        return PreviousSessionOutcome::stalled(name);
    }
    // After a clean exit a record without a stall section has nothing to report and is deleted; a
    // stalled one returned above and keeps its file.
    if (record) {
        std::filesystem::remove(directory / name, error);
    }
    return PreviousSessionOutcome::clean();
}

bool CrashCapture::isCrashRecord(std::string_view text) {
    // The signal line opens the record when the handler wrote first and follows a newline when
    // another section came before it. The newline in each search keeps the same words in the
    // middle of a line from matching.
    return text.starts_with("signal: SIG") || text.find("\nsignal: SIG") != text.npos ||
           text.find("\n=== Lumetra crash: signal=") != text.npos ||
           text.find("\n=== Lumetra uncaught exception") != text.npos;
}

std::string CrashCapture::recordName(WallClockTime launch) {
    std::string stamp = formatISO8601Milliseconds(launch);
    // Keeps colons out of the file name: a time of 12:30:05 becomes 12-30-05. The prefix and
    // suffix must match those in pruneCrashReports, or old records would stay.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return "crash-" + stamp + ".log";
}

std::string CrashCapture::renderHeader(const std::string& appVersion,
                                       const std::optional<std::string>& buildSHA, pid_t pid,
                                       WallClockTime date,
                                       const std::optional<ImageInfo>& imageInfo) {
    std::string header = "LUMETRA crash report\nversion: " + appVersion + "\n";
    if (buildSHA && !buildSHA->empty()) {
        header += "buildSHA: " + *buildSHA + "\n";
    }
    header += fmt::format("pid: {}\n", pid);
    if (imageInfo) {
        header += "imageUUID: " + imageInfo->uuid + "\n";
        // Printed as unsigned, so an address with its top bit set does not come out with a minus
        // sign.
        header += fmt::format("imageSlide: 0x{:x}\n", static_cast<std::uint64_t>(imageInfo->slide));
    }
    header += "timestamp: " + formatISO8601Milliseconds(date) + "\n";
    return header;
}

void CrashCapture::prepareCrashBuffers(const std::string& header) {
    // Copied to a block of its own because the string is gone when a signal arrives and a handler
    // must not allocate.
    auto* bytes = new char[std::max<std::size_t>(header.size(), 1)];
    std::memcpy(bytes, header.data(), header.size());
    headerLength.store(header.size());
    delete[] headerBytes.exchange(bytes);
    // The record is new, so it needs a header even if the previous one already received its own.
    headerWritten.store(false);
    if (!buffersPrepared) {
        buffersPrepared = true;
        // The first backtrace loads the unwinder, which allocates: do it now, not in a handler.
        ::backtrace(frames, frameCapacity);
    }
}

void CrashCapture::pruneCrashReports(const std::filesystem::path& directory, std::size_t keep) {
    pruneByName(directory, "crash-", ".log", keep);
}

void CrashCapture::installOSHandlersIfNeeded() {
    if (osHandlersInstalled) {
        return;
    }
    osHandlersInstalled = true;
    // Set before the handlers go in, so the first signal can already copy the event tail.
    tailSource = &EventLog::shared();
    std::set_terminate(handleTerminate);
    // A stack overflow leaves no room for the handler on the overflowed stack: the installing
    // (main) thread gets a stack of its own for signals, kept for the life of the process.
    static std::vector<char> signalStack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t alternate{};
    alternate.ss_sp = signalStack.data();
    alternate.ss_size = signalStack.size();
    ::sigaltstack(&alternate, nullptr);
    for (int signal : fatalSignals) {
        struct sigaction action {};
        action.sa_handler = handleFatalSignal;
        // Without this flag the handler would run on the interrupted stack and the alternate one
        // above would go unused.
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void CrashCapture::appendSection(std::string_view section) {
    const int fd = recordDescriptor.load();
    if (fd < 0) {
        return;
    }
    writeHeaderOnce(fd);
    writeFully(fd, section.data(), section.size(), systemWrite);
}

void CrashCapture::recordUncaughtException(const std::string& name, const std::string& reason,
                                           const std::vector<std::string>& callStack) {
    // The heading with its leading newline is what isCrashRecord searches for; change both
    // together.
    std::string section = "\n=== Lumetra uncaught exception ===\nName: " + name + "\n";
    if (!reason.empty()) {
        section += "Reason: " + reason + "\n";
    }
    section += "Call stack:\n";
    for (const auto& symbol : callStack) {
        section += symbol + "\n";
    }
    appendSection(section);
}

// Returns string literals, so a handler can call it without allocating. The fallback still begins
// with "SIG", which keeps the line recognizable to isCrashRecord.
const char* CrashCapture::signalName(int signal) {
    switch (signal) {
        case SIGILL:
            return "SIGILL";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGBUS:
            return "SIGBUS";
        case SIGSEGV:
            return "SIGSEGV";
        default:
            return "SIG?";
    }
}

// Writes the most telling facts first, since any later step may fail in a damaged process: signal,
// thread, frames, header, event tail. It stops at the first failed write through writer; the frame
// lines go straight to the descriptor and do not affect the result.
bool CrashCapture::writeSignalFirst(int signal, int fd, Writer writer) {
    if (fd < 0) {
        return false;
    }
    std::size_t n = appendText(0, "signal: ");
    n = appendText(n, signalName(signal));
    n = appendText(n, " (");
    n = appendInt(n, signal);
    n = appendText(n, ")\n");
    if (!writeScratchLine(fd, n, writer)) {
        return false;
    }
    const long thread = ::syscall(SYS_gettid);
    // The kernel gives at most 16 bytes, terminating null included, so the zeroed array is always
    // terminated.
    char threadName[17] = {};
    const char* description = "main";
    // On Linux the main thread's ID equals the process ID.
    if (thread != ::getpid()) {
        description =
            ::prctl(PR_GET_NAME, threadName) == 0 && threadName[0] != '\0' ? threadName : "unnamed";
    }
    n = appendText(0, "thread: ");
    n = appendText(n, description);
    n = appendText(n, " (tid-");
    n = appendInt(n, thread);
    n = appendText(n, ")\n");
    if (!writeScratchLine(fd, n, writer)) {
        return false;
    }
    n = appendText(0, "frames:\n");
    if (!writeScratchLine(fd, n, writer)) {
        return false;
    }
    // Skipped unless prepareCrashBuffers has run, because a first backtrace here could allocate.
    if (buffersPrepared) {
        // Up to 128 frames are captured but only the 64 innermost are written, one at a time with
        // an fsync each, so a failure midway keeps the earlier ones.
        const int count = std::min(::backtrace(frames, frameCapacity), framesWritten);
        for (int i = 0; i < count; ++i) {
            ::backtrace_symbols_fd(&frames[i], 1, fd);
            ::fsync(fd);
        }
    }
    // Comes after the frames, and only if no earlier section brought it, so the record can begin
    // with the signal line.
    const char* header = headerBytes.load();
    if (header != nullptr && !headerWritten.load() &&
        !emitLines(fd, header, headerLength.load(), writer)) {
        return false;
    }
    if (!writeFully(fd, tailMarker.data(), tailMarker.size(), writer)) {
        return false;
    }
    ::fsync(fd);
    // Null until the handlers are installed; the tail marker above then stands with nothing after
    // it.
    if (tailSource != nullptr) {
        const std::size_t length = tailSource->copyRawTail(eventTail, sizeof eventTail);
        if (length > 0 && !emitLines(fd, eventTail, length, writer)) {
            return false;
        }
    }
    return true;
}

}  // namespace lumetra
