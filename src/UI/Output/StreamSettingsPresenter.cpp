/*
 * Holds the view state of the stream section and derives its texts from that state and the live
 * StreamOutput. Key text goes from the field through commitKey into the key store, and keySaved_
 * is a cached answer that is refreshed after each store change made here. Errors from saving and
 * starting share startError_, which replaces the status line only while the stream is off.
 */
#include "UI/Output/StreamSettingsPresenter.h"

#include "UI/Output/StreamStatusLine.h"

namespace lumetra {

bool StreamSettingsPresenter::urlProblem() const {
    const auto& settings = stream_.settings();
    if (settings.service != StreamService::custom) {
        return false;
    }
    // An empty address is not reported, so the warning does not appear before something is typed.
    const auto trimmed = trimmedStreamText(settings.url);
    return !trimmed.empty() && !StreamEndpoint::parse(trimmed).has_value();
}

bool StreamSettingsPresenter::statusShowsError() const {
    return startError_.has_value() && !isOn();
}

std::string StreamSettingsPresenter::statusText() const {
    if (statusShowsError()) {
        return *startError_;
    }
    return StreamStatusLine::text(stream_.state(), stream_.stats());
}

std::optional<std::string> StreamSettingsPresenter::fixedAddress() const {
    return ingestAddress(stream_.settings().service);
}

std::string StreamSettingsPresenter::keyPlaceholder() const {
    return keySaved_ ? "Key saved — paste to replace" : "Stream key";
}

std::string StreamSettingsPresenter::audioLine() const {
    return programAudioOn_ ? "Audio: program (Audio out is on)"
                           : "Audio: silence — switch on Audio out to send the program audio";
}

std::string StreamSettingsPresenter::toggleHelp() const {
    return isOn() ? "End the stream."
                  : "Start streaming the program. The stream starts only when you press this.";
}

bool StreamSettingsPresenter::keyCheck() const {
    // A key in the developer override counts as saved without reading the store, so keySaved_ can
    // stay true even after forget().
    const auto& override = stream_.devOverride();
    if (override && override->key) {
        return true;
    }
    return stream_.keyStore().load().has_value();
}

void StreamSettingsPresenter::commitKey() {
    const auto trimmed = trimmedStreamText(keyText_);
    // Leaving the field empty must not overwrite the stored key, so nothing changes here, not even
    // an earlier error.
    if (trimmed.empty()) {
        return;
    }
    if (stream_.keyStore().save(trimmed)) {
        // The typed key is dropped once stored, and the field is masked again for the next one.
        // After a failed save the text stays for another try.
        keyText_.clear();
        showKey_ = false;
        startError_.reset();
    } else {
        startError_ = saveErrorText;
    }
    keySaved_ = keyCheck();
}

void StreamSettingsPresenter::toggle() {
    if (isOn()) {
        stream_.stop();
        return;
    }
    // The key must be stored before start(), or a key still sitting in the field would not be in
    // the store for this attempt.
    commitKey();
    if (auto started = stream_.start(); started) {
        startError_.reset();
    } else {
        startError_ = std::string(StreamOutput::text(started.error()));
    }
}

void StreamSettingsPresenter::forget() {
    stream_.keyStore().forget();
    keyText_.clear();
    keySaved_ = keyCheck();
}

}  // namespace lumetra
