#pragma once

#include <QImage>

#include <filesystem>
#include <functional>

class QWidget;

namespace lumetra {

// Writes a PNG and prints its path (with "(not written)" when it could not be saved).
bool save(const QImage& image, const std::filesystem::path& path);
// A dialog drawn whole, scrolled to a place of its scroll area (0 top, 1 bottom).
QImage dialogImage(QWidget& dialog, double scrolled = 0);
// The message box that `ask` brings up, saved while it runs and then dismissed; false when none
// showed.
bool alertShot(const std::function<void()>& ask, const std::filesystem::path& path);

}  // namespace lumetra
