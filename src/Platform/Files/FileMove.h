#pragma once

#include "Platform/Files/FileSystem.h"

#include <expected>
#include <filesystem>

namespace lumetra {

// Moves a file to a name that must still be free (EEXIST otherwise; nothing is ever
// replaced). Within one file system it is a rename. Across file systems the bytes are copied
// to a hidden temporary file beside the destination, flushed to disk and renamed into place
// before the source is removed, so a crash leaves the source or a whole destination, never a
// part. A source that cannot be removed afterwards stays behind; the move still counts.
std::expected<void, FileError> moveFileWithoutReplacing(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);

}  // namespace lumetra
