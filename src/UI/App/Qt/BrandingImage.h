#pragma once

#include "Resources/AppResources.h"

#include <QImage>

#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

// The brand image of that name ("mark", "mark-dark", "wordmark"): "branding/<name>.png" in the
// first resource bundle that has the file. An unreadable file there gives nothing; later
// bundles are not tried. Main thread.
std::optional<QImage> brandingImage(
    std::string_view name,
    const std::vector<ResourceBundle>& bundles = AppResources::defaultBundles());

// The application icon ("AppIcon.png" of the resources) for every window; a missing or
// unreadable file keeps the current icon. Main thread.
void installApplicationIcon(
    const std::vector<ResourceBundle>& bundles = AppResources::defaultBundles());

}  // namespace lumetra
