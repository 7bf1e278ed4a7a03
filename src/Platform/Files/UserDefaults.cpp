/*
 * Keeps settings as a JSON object in memory, guarded by mutex_, and saves it whole to one file
 * from a queue. A change raises revision_ and schedules writeNow, which takes a text snapshot
 * under the lock and does the file work without it, so readers do not wait for the disk. Comparing
 * revision_ with writtenRevision_ tells whether anything is unsaved. The constructor decides
 * whether the file may be overwritten; if not, writesBlocked_ keeps changes in memory only. flush
 * runs the same write and waits for its result.
 */
#include "Platform/Files/UserDefaults.h"

#include "Platform/Text/Base64.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Text/JSONNesting.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Files/XDGPaths.h"

namespace lumetra {

namespace {

// Data is kept as a one-key object, so that it reads back as data and not as a string.
constexpr const char* kDataKey = "$data";

// The size test matters: an object with further keys beside this one is ordinary JSON. An object
// of exactly this shape stored through setJSON also reads back as data.
bool isData(const nlohmann::json& value) {
    return value.is_object() && value.size() == 1 && value.contains(kDataKey) &&
           value[kDataKey].is_string();
}

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<UserDefaults>& sharedSlot() {
    static std::shared_ptr<UserDefaults> slot;
    return slot;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    removeStaleTemporaryFiles(file_);
    auto bytes = readFile(file_, maxPersistedFileBytes);
    if (!bytes) {
        // A missing file is the normal first start: the store stays writable.
        if (bytes.error().code != ENOENT) {
            // The file is there but cannot be read: never replace it with an empty store.
            writesBlocked_ = true;
            Log::storage.error("[UserDefaults] cannot use the file ({}); changes stay in memory",
                               bytes.error().description());
        }
        return;
    }
    // Too deep a document parses, but the first write's dump would overflow the stack of the
    // defaults queue: it is kept aside like any other unusable file.
    std::string problem = fmt::format("nests deeper than {} levels", maxJSONNestingDepth);
    if (!exceedsJSONNesting(*bytes)) {
        problem = "is not a JSON object";
        try {
            // The last argument turns exceptions for bad syntax off; the parser then returns a
            // discarded value, which is not an object and falls through to the copy below.
            auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
            if (parsed.is_object()) {
                values_ = std::move(parsed);
                return;
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about the content, so the file is left as it is
            // and no copy is made.
            writesBlocked_ = true;
            Log::storage.error("[UserDefaults] no memory to read {}; changes stay in memory",
                               file_.string());
            return;
        }
    }
    // Keep the unreadable file for inspection before the store starts empty; if no copy can be
    // made, the original stays in place and is not written over.
    const std::string stamp = formatISO8601Basic(systemNow());
    // The first copy ends in the time stamp, the next ones made in the same second in -2, -3 and
    // so on, so an earlier copy is not replaced.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        auto copy = file_;
        copy += ".corrupt-" + stamp + (attempt == 1 ? "" : "-" + std::to_string(attempt));
        std::error_code exists;
        if (std::filesystem::exists(copy, exists)) {
            continue;
        }
        if (auto kept = writeFileAtomically(copy, std::span<const std::uint8_t>(*bytes),
                                            {.ownerOnly = true});
            !kept) {
            // A failed copy is not tried again under another name; leaving the loop leads to
            // blocked writes.
            break;
        }
        Log::storage.error("[UserDefaults] {} {}; kept as {}", file_.string(), problem,
                           copy.filename().string());
        // Writes stay allowed: the old bytes are in the copy, and the first save replaces the
        // original.
        return;
    }
    writesBlocked_ = true;
    Log::storage.error("[UserDefaults] {} {} and no copy could be kept; changes stay in memory",
                       file_.string(), problem);
}

UserDefaults::~UserDefaults() {
    // Saves changes whose queued write has not run yet; the result is not looked at.
    flush();
}

std::filesystem::path UserDefaults::defaultLocation() {
    return XDGPaths::configHome() / "Lumetra" / "defaults.json";
}

UserDefaults& UserDefaults::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        // Built with the lock held, so two first callers cannot create two stores over the same
        // file.
        slot = std::make_shared<UserDefaults>(defaultLocation());
    }
    return *slot;
}

void UserDefaults::setShared(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(sharedMutex());
    // References taken from shared() must not dangle: a replaced store stays alive.
    static auto* retired = new std::vector<std::shared_ptr<UserDefaults>>();
    // The list is allocated and never deleted, so its stores also outlive static destruction at
    // exit.
    if (sharedSlot()) {
        retired->push_back(sharedSlot());
    }
    // Passing null empties the slot, and the next shared() builds a store at the default location.
    sharedSlot() = std::move(defaults);
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<UserDefaults::Data> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A missing key and a value of another type look the same to the caller, here and in the typed
    // getters below.
    if (it == values_.end() || !isData(*it)) {
        return std::nullopt;
    }
    return base64Decode((*it)[kDataKey].get_ref<const std::string&>());
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A number stored as floating point is refused even when it is whole: 3.0 gives nothing here.
    if (it == values_.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Wider than integer(): a stored integer 3 is returned as 3.0.
    if (it == values_.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

// Returns a copy made under the lock, so the caller may use it while others change the store. Data
// comes back in its wrapped form.
std::optional<nlohmann::json> UserDefaults::json(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::uint64_t UserDefaults::setData(const std::string& key, const Data& value) {
    return store(key, nlohmann::json{{kDataKey, base64Encode(value)}});
}
void UserDefaults::setInteger(const std::string& key, std::int64_t value) {
    store(key, value);
}
void UserDefaults::setDouble(const std::string& key, double value) {
    store(key, value);
}
void UserDefaults::setString(const std::string& key, const std::string& value) {
    store(key, value);
}
void UserDefaults::setBoolean(const std::string& key, bool value) {
    store(key, value);
}
void UserDefaults::setJSON(const std::string& key, const nlohmann::json& value) {
    store(key, value);
}

// Returns the revision that holds the value, which a caller can compare with the revision in an
// emitted WriteOutcome.
std::uint64_t UserDefaults::store(const std::string& key, nlohmann::json value) {
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // The library's == treats 1 and 1.0 as equal; without the type test, setting the double
        // over the integer would be dropped. An unchanged value raises no revision and schedules
        // no write.
        if (it != values_.end() && *it == value && it->type() == value.type()) {
            return revision_;
        }
        values_[key] = std::move(value);
        revision = ++revision_;
    }
    // Called after the lock is released, because scheduleWrite takes mutex_ itself.
    scheduleWrite();
    return revision;
}

void UserDefaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // Removing a key that is not there changes nothing and causes no write.
        if (values_.erase(key) == 0) {
            return;
        }
        ++revision_;
    }
    scheduleWrite();
}

std::vector<std::string> UserDefaults::keys(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        // Matches at position 0 only; an empty prefix returns all keys.
        if (it.key().rfind(prefix, 0) == 0) {
            result.push_back(it.key());
        }
    }
    return result;  // nlohmann's object keeps its keys sorted
}

void UserDefaults::scheduleWrite() {
    {
        std::lock_guard lock(mutex_);
        // A write already waiting will pick up this change too, so a burst of changes costs one
        // write.
        if (writeScheduled_) {
            return;
        }
        writeScheduled_ = true;
    }
    queue_.async([this] { writeNow(); });
}

void UserDefaults::writeNow() {
    std::string text;
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the snapshot: an earlier change is in the text, a later
        // one queues its own write, and none is lost.
        writeScheduled_ = false;
        // Nothing unsaved. lastWriteSucceeded_ keeps the result of the write before.
        if (revision_ == writtenRevision_) {
            return;
        }
        if (writesBlocked_) {
            lastWriteSucceeded_ = false;
            return;
        }
        // Strings that are not valid UTF-8 (a device or file name in another encoding) are
        // written with replacement characters rather than failing the whole file.
        text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        // Belongs to exactly this text. If a setter raises revision_ from 7 to 8 during the file
        // work, 7 is recorded as written and the next run still sees a difference.
        revision = revision_;
    }
    text.push_back('\n');
    WriteOutcome outcome{revision, std::nullopt};
    if (auto folder = makeDirectories(file_.parent_path()); !folder) {
        outcome.error = folder.error().description();
    } else if (auto written = writeFileAtomically(file_, text); !written) {
        outcome.error = written.error().description();
    }
    if (outcome.error) {
        Log::storage.error("[UserDefaults] {}", *outcome.error);
    }
    {
        std::lock_guard lock(mutex_);
        lastWriteSucceeded_ = !outcome.error;
        // After a failure writtenRevision_ stays behind, so the next change or flush tries again.
        if (!outcome.error) {
            writtenRevision_ = std::max(writtenRevision_, revision);
        }
    }
    // Emitted without the lock, so a receiver can call back into the store.
    writeOutcomes_.emit(outcome);
}

bool UserDefaults::writesBlocked() const {
    std::lock_guard lock(mutex_);
    return writesBlocked_;
}

std::uint64_t UserDefaults::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

bool UserDefaults::flush() {
    // Runs even when no write is scheduled, which also retries one that failed. A blocked store
    // with unsaved changes returns false.
    queue_.sync([this] { writeNow(); });
    std::lock_guard lock(mutex_);
    return lastWriteSucceeded_;
}

}  // namespace lumetra
