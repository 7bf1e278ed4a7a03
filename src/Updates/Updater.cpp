/*
 * Runs an update cycle as a relay between the main thread and one serial queue. startCheck()
 * fetches and judges the feed on the queue, feedLoaded() reports the verdict on the main thread,
 * and present(), chose(), download() and downloaded() carry an offered item on until endSession()
 * closes the cycle. canCheck_ is the gate: it drops when a check starts and rises when the cycle
 * ends or its find is held back. Queue tasks work on copies and come back through a weak pointer
 * to self_, so an answer that arrives after destruction is dropped.
 */
#include "Updates/Updater.h"

#include "Platform/Crypto/Digest.h"
#include "Platform/Files/FileMove.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Files/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumetra {

// When startCheck()'s task hands this over, exactly one of error and newest is set. itemCount may
// stand beside an error: a feed that parsed but whose newest item fails its signature has both.
struct Updater::FeedOutcome {
    // Set once the feed was read and parsed.
    std::optional<std::size_t> itemCount;
    // Also carries noUpdate, which feedLoaded() tells apart from a real failure.
    std::optional<UpdateError> error;
    std::optional<UpdateItem> newest;
};

// Either error is set and file is empty, or file names the finished archive.
struct Updater::DownloadOutcome {
    std::optional<UpdateError> error;
    std::filesystem::path file;
};

namespace {

// A failed transfer's error; tooLarge and other name what the transfer was for.
UpdateError transferError(const HTTPSClient::Result& result, UpdateError::Code tooLarge,
                          UpdateError::Code other) {
    using F = HTTPSClient::Failure;
    using C = UpdateError::Code;
    // Certificate and redirect failures keep their own codes whether the feed or the archive was
    // being fetched; the caller's two codes cover the rest. An oversized feed thus becomes
    // feedTooLarge, an oversized archive lengthMismatch.
    switch (result.failure) {
        case F::untrustedCertificate:
            return {C::untrustedCertificate, result.detail};
        case F::insecureRedirect:
        case F::notHTTPS:
            return {C::insecureRedirect, result.detail};
        case F::tooLarge:
            return {tooLarge, result.detail};
        default:
            return {other, result.detail};
    }
}

// The archive's extension, from the last part of its address: ".tar.gz", ".deb", or none when
// it holds anything but letters and digits.
std::string archiveExtension(const std::string& url) {
    // The query and fragment go first, since either may hold dots and slashes. Without a slash
    // rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string name = url.substr(0, url.find_first_of("?#"));
    name = name.substr(name.rfind('/') + 1);
    // Double extensions are tried before the last dot is looked for, which would cut "app.tar.gz"
    // down to ".gz".
    for (const char* compound : {".tar.gz", ".tar.xz", ".tar.zst"}) {
        if (name.ends_with(compound)) {
            return compound;
        }
    }
    const std::size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".deb", counts as having no extension.
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    std::string extension = name.substr(dot);
    for (std::size_t i = 1; i < extension.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(extension[i]))) {
            return {};
        }
    }
    // The size includes the dot, so one to eleven characters may follow it: ".AppImage" passes
    // with 9, and the lone dot of "app." gives none.
    return extension.size() > 1 && extension.size() <= 12 ? extension : std::string();
}

}  // namespace

// self_ is a shared cell holding this pointer; callbacks keep weak pointers to it, so they never
// prolong the updater's life. Nothing is scheduled here: the first checkForUpdatesInBackground()
// starts the timer.
Updater::Updater(Configuration configuration, MainQueue& mainQueue, UserDefaults& defaults,
                 Delegate& delegate, UserDriverDelegate& userDriverDelegate)
    : configuration_(std::move(configuration)),
      mainQueue_(mainQueue),
      defaults_(defaults),
      delegate_(delegate),
      userDriverDelegate_(userDriverDelegate),
      self_(std::make_shared<Updater*>(this)),
      io_(std::make_unique<SerialQueue>("lumetra.updates")) {}

Updater::~Updater() {
    // Transfers under way give up; their answers find no updater.
    cancel_->store(true);
    // Turns callbacks already waiting on the main queue into no-ops, before the queue that posts
    // them is closed.
    self_.reset();
    io_.reset();
}

bool Updater::automaticallyChecksForUpdates() const {
    return defaults_.boolean(automaticChecksKey).value_or(true);
}

// Changes the stored preference only; a timer already armed reads it when it fires.
void Updater::setAutomaticallyChecksForUpdates(bool on) {
    defaults_.setBoolean(automaticChecksKey, on);
}

std::optional<std::string> Updater::skippedVersion() const {
    return defaults_.string(skippedVersionKey);
}

void Updater::checkForUpdates() {
    // The item is copied because present() clears heldBack_ while it still uses its parameter; a
    // reference into heldBack_ would dangle. With no held item, or while a cycle runs, the call
    // falls through to startCheck(), which ignores it in the second case.
    if (heldBack_ && canCheck_) {
        // The held-back find, at once.
        const UpdateItem item = *heldBack_;
        setCanCheck(false);
        present(item);
        return;
    }
    startCheck(true);
}

void Updater::checkForUpdatesInBackground() {
    // Armed before anything can return early, so a held-back item or a check already running
    // doesn't end the schedule.
    armSchedule();
    if (heldBack_) {
        // Still waiting for the operator; no second offer of the same.
        return;
    }
    startCheck(false);
}

void Updater::armSchedule() {
    // Only the latest timer counts. If a background check is called at hour 10 after one at hour
    // 0, the timer firing at hour 24 finds its generation outdated and returns, and the next check
    // comes at hour 34.
    const std::uint64_t generation = ++scheduleGeneration_;
    mainQueue_.postAfter(checkInterval, std::weak_ptr(self_), [generation](Updater*& self) {
        if (self->scheduleGeneration_ != generation) {
            return;
        }
        // Switched off, the schedule keeps going, so that switching on needs no restart.
        if (self->automaticallyChecksForUpdates()) {
            self->checkForUpdatesInBackground();
        } else {
            self->armSchedule();
        }
    });
}

HTTPSClient Updater::client() const {
    HTTPSClient client;
    client.authorityFile = configuration_.authorityFile;
    // The client gets a bare pointer to the flag. The tasks that take a client also capture
    // cancel_ itself, which keeps the flag alive for as long as they run.
    client.cancel = cancel_.get();
    return client;
}

void Updater::setCanCheck(bool value) {
    // The value is stored before the signal goes out, so a listener that asks canCheckForUpdates()
    // sees the new one. Setting the same value again emits nothing.
    if (canCheck_ != value) {
        canCheck_ = value;
        canCheckChanged_.emit(value);
    }
}

void Updater::startCheck(bool userInitiated) {
    // A request made while a check, an open offer or a download is under way is dropped, not
    // queued.
    if (!canCheck_) {
        return;
    }
    setCanCheck(false);
    // Everything the task needs is copied in, apart from the main queue, so it touches no member
    // of the updater from the other thread.
    io_->async([client = client(), configuration = configuration_, cancel = cancel_,
                weak = std::weak_ptr(self_), &queue = mainQueue_, userInitiated] {
        FeedOutcome outcome;
        std::string body;
        const HTTPSClient::Result fetched = client.get(configuration.feedURL, body);
        if (cancel->load()) {
            return;
        }
        if (!fetched.ok()) {
            outcome.error = transferError(fetched, UpdateError::Code::feedTooLarge,
                                          UpdateError::Code::feedUnreachable);
        } else if (auto items = UpdateItem::parseFeed(body); !items) {
            outcome.error = items.error();
        } else {
            outcome.itemCount = items->size();
            // Keeps the highest version above the running one, whatever the feed's order: with 1.2
            // running, a feed of 1.3, 1.5, 1.4 yields 1.5. Both comparisons are strict, so of two
            // items with equal versions the first stays.
            for (const UpdateItem& item : *items) {
                if (UpdateItem::compareVersions(item.version, configuration.currentVersion) > 0 &&
                    (!outcome.newest ||
                     UpdateItem::compareVersions(item.version, outcome.newest->version) > 0)) {
                    outcome.newest = item;
                }
            }
            if (!outcome.newest) {
                outcome.error = UpdateError{UpdateError::Code::noUpdate,
                                            "nothing newer than " + configuration.currentVersion};
            } else if (configuration.publicKey.size() != 32) {
                // Tested only once a newer item exists, so a build with an unusable key still
                // reports noUpdate when it is current.
                outcome.error = UpdateError{UpdateError::Code::invalidConfiguration,
                                            "the build's signing key is not an Ed25519 key"};
                outcome.newest.reset();
            } else if (!outcome.newest->isSignedBy(configuration.publicKey)) {
                // Only the chosen item's signature is tested. If it fails the check ends in an
                // error, with no fallback to an older item that might verify.
                outcome.error = UpdateError{
                    UpdateError::Code::badSignature,
                    "the feed's signature of " + outcome.newest->version + " does not verify"};
                outcome.newest.reset();
            }
        }
        queue.post(weak, [outcome, userInitiated](Updater*& self) {
            self->feedLoaded(outcome, userInitiated);
        });
    });
}

void Updater::feedLoaded(const FeedOutcome& outcome, bool userInitiated) {
    if (outcome.itemCount) {
        delegate_.didFinishLoadingFeed(*outcome.itemCount);
    }
    std::optional<UpdateError> error = outcome.error;
    // A skip binds scheduled checks only; a user-started check offers the version again. The match
    // is on the exact string, so skipping 1.4 doesn't silence 1.5. With no error newest is set,
    // which makes the dereference valid.
    if (!error && !userInitiated && outcome.newest->version == skippedVersion()) {
        error = UpdateError{UpdateError::Code::noUpdate, outcome.newest->version + " is skipped"};
    }
    if (error) {
        if (error->code == UpdateError::Code::noUpdate) {
            delegate_.didNotFindUpdate(*error);
            // Scheduled checks that find nothing or fail reach the delegate alone; windows open
            // only for someone who asked.
            if (userInitiated && userDriver_) {
                userDriver_->showUpToDate(configuration_.currentVersion);
            }
        } else {
            delegate_.didAbort(*error);
            if (userInitiated && userDriver_) {
                userDriver_->showError(*error);
            }
        }
        delegate_.didFinishUpdateCycle(error);
        // Raised last, so a listener that starts a new check at once does so after this cycle has
        // been reported as finished.
        setCanCheck(true);
        return;
    }
    const UpdateItem& item = *outcome.newest;
    delegate_.didFindValidUpdate(item.version);
    // The delegate is asked about scheduled finds only. A refusal reopens the gate, so that
    // checkForUpdates() can pick up the held item.
    if (!userInitiated && !userDriverDelegate_.shouldShowScheduledUpdate(item.version)) {
        // Kept for the next user-started check; the session stays open for it.
        heldBack_ = item;
        delegate_.didFinishUpdateCycle(std::nullopt);
        setCanCheck(true);
        return;
    }
    present(item);
}

void Updater::present(const UpdateItem& item) {
    heldBack_.reset();
    userDriverDelegate_.willShowUpdate(true, item.version);
    if (!userDriver_) {
        // With no driver a choice could never arrive, and the gate would stay shut, so the session
        // closes here.
        endSession(std::nullopt);
        return;
    }
    userDriver_->showUpdateFound(item.version,
                                 [weak = std::weak_ptr(self_), item](UpdateChoice choice) {
                                     // The driver may answer long after the offer was shown, even
                                     // once the updater is gone; the choice is then ignored.
                                     if (auto self = weak.lock()) {
                                         (*self)->chose(item, choice);
                                     }
                                 });
}

void Updater::chose(const UpdateItem& item, UpdateChoice choice) {
    delegate_.userDidMakeChoice(choice, item.version);
    switch (choice) {
        case UpdateChoice::install:
            download(item);
            // The session stays open through the download; downloaded() ends it.
            return;
        case UpdateChoice::skip:
            // One version is stored, so a later skip replaces an earlier one.
            defaults_.setString(skippedVersionKey, item.version);
            endSession(std::nullopt);
            return;
        case UpdateChoice::dismiss:
            endSession(std::nullopt);
            return;
    }
}

void Updater::download(const UpdateItem& item) {
    io_->async([client = client(), item, folder = configuration_.downloadFolder, cancel = cancel_,
                weak = std::weak_ptr(self_), &queue = mainQueue_] {
        DownloadOutcome outcome;
        const auto fail = [&outcome](UpdateError::Code code, std::string message) {
            outcome.error = UpdateError{code, std::move(message)};
        };
        std::error_code ignored;
        // The error is ignored because a folder that can't be used makes the next step fail, and
        // that failure is reported.
        std::filesystem::create_directories(folder, ignored);
        // A private file beside the destination, so that the final move is a rename.
        std::string pattern = (folder / (".Lumetra-" + item.version + ".XXXXXX")).string();
        // mkostemp() writes the chosen name over the X's in the buffer, so pattern holds the real
        // path afterwards.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            fail(UpdateError::Code::installFailed,
                 "cannot make a file in " + folder.string() + ": " + std::strerror(errno));
        } else {
            const std::filesystem::path partial = pattern;
            ::fchmod(fd, 0600);
            SHA256Hasher hasher;
            std::uint64_t received = 0;
            std::uint64_t lastReported = 0;
            HTTPSClient archive = client;
            // One byte over the declared length is enough to know it is wrong.
            archive.maxBytes = item.length + 1;
            const auto result =
                archive.download(item.url, [&](std::span<const std::uint8_t> bytes) {
                    // Counted before anything is hashed or written, so the block that passes the
                    // declared length never reaches the file. The count stays above item.length,
                    // which is how the checks after the transfer recognise this case.
                    received += bytes.size();
                    if (received > item.length) {
                        return false;
                    }
                    hasher.update(bytes);
                    // write() may take only part of a block, so the loop goes on from where it
                    // stopped; an interrupted call is repeated.
                    for (std::size_t written = 0; written < bytes.size();) {
                        const ssize_t n =
                            ::write(fd, bytes.data() + written, bytes.size() - written);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0)
                            return false;
                        written += static_cast<std::size_t>(n);
                    }
                    // Limits progress to about fifty reports. For 1000 bytes the step is 21, so at
                    // most 47 are sent; the added 1 keeps the step above zero for archives under
                    // 50 bytes. The last stretch may go unreported.
                    if (received - lastReported >= item.length / 50 + 1) {
                        lastReported = received;
                        queue.post(weak, [received, total = item.length](Updater*& self) {
                            if (self->userDriver_)
                                self->userDriver_->showDownloadProgress(received, total);
                        });
                    }
                    return true;
                });
            // Flushed before the file gets its final name. The result is judged only after length
            // and digest, whose errors say more.
            const bool flushed = ::fsync(fd) == 0;
            ::close(fd);
            // Comes before the transfer's own result, because refusing a block also ends the
            // transfer, and the cause to report is the length.
            if (received > item.length) {
                fail(UpdateError::Code::lengthMismatch, "the archive is longer than declared");
            } else if (!result.ok()) {
                outcome.error = transferError(result, UpdateError::Code::lengthMismatch,
                                              UpdateError::Code::downloadFailed);
            } else if (received != item.length) {
                fail(UpdateError::Code::lengthMismatch, "the archive is shorter than declared");
            } else if (hexString(hasher.finish()) != item.sha256) {
                fail(UpdateError::Code::digestMismatch, "the archive's SHA-256 differs");
            } else if (!flushed) {
                fail(UpdateError::Code::installFailed, "cannot write the archive");
            } else {
                // Version 1.4 from an address ending in "app.tar.gz?x=1" becomes
                // "Lumetra-1.4.tar.gz".
                outcome.file = folder / ("Lumetra-" + item.version + archiveExtension(item.url));
                // Clears away an archive left by an earlier download of the same version, which
                // would hold the name the move needs.
                std::filesystem::remove(outcome.file, ignored);
                if (auto moved = moveFileWithoutReplacing(partial, outcome.file); !moved) {
                    fail(UpdateError::Code::installFailed,
                         "cannot move the archive into " + folder.string());
                }
            }
            // One cleanup for every failure past the file's creation, so no partial file is meant
            // to stay and no path goes out with an error.
            if (outcome.error) {
                std::filesystem::remove(partial, ignored);
                outcome.file.clear();
            }
        }
        // Tested after the cleanup, so that a cancelled transfer still removes its partial file
        // before the task ends without an answer.
        if (cancel->load()) {
            return;
        }
        queue.post(weak, [item, outcome](Updater*& self) { self->downloaded(item, outcome); });
    });
}

void Updater::downloaded(const UpdateItem& item, const DownloadOutcome& outcome) {
    if (outcome.error) {
        delegate_.didAbort(*outcome.error);
        if (userDriver_) {
            userDriver_->showError(*outcome.error);
        }
        // The error goes along, so the end of the cycle carries the same reason as didAbort().
        endSession(outcome.error);
        return;
    }
    if (userDriver_) {
        userDriver_->showUpdateReady(item.version, outcome.file);
    }
    endSession(std::nullopt);
}

// The common end of every session that reached present(). The gate opens after both delegates have
// heard of the end, so a new check can't begin in between.
void Updater::endSession(const std::optional<UpdateError>& error) {
    userDriverDelegate_.willFinishUpdateSession();
    delegate_.didFinishUpdateCycle(error);
    setCanCheck(true);
}

}  // namespace lumetra
