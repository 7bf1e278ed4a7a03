/*
 * Copies build-time macros into an UpdateBundle, leaving the feed or key unset when its text is
 * empty. LUMETRA_VERSION has no fallback here, so the build must define it.
 */
#include "Updates/UpdateBundle.h"

#ifndef LUMETRA_UPDATE_FEED_URL
#define LUMETRA_UPDATE_FEED_URL ""
#endif
#ifndef LUMETRA_UPDATE_PUBLIC_KEY
#define LUMETRA_UPDATE_PUBLIC_KEY ""
#endif

namespace lumetra {

UpdateBundle UpdateBundle::main() {
    UpdateBundle bundle;
    const std::string feed = LUMETRA_UPDATE_FEED_URL;
    const std::string key = LUMETRA_UPDATE_PUBLIC_KEY;
    if (!feed.empty()) {
        bundle.feedURL = feed;
    }
    if (!key.empty()) {
        bundle.publicKey = key;
    }
    bundle.version = LUMETRA_VERSION;
    return bundle;
}

}  // namespace lumetra
