#pragma once

#include <QImage>

#include <filesystem>

class QWidget;

namespace lumetra {

// Writes a PNG and prints its path (with "(not written)" when it could not be saved).
bool save(const QImage& image, const std::filesystem::path& path);
// A dialog drawn whole, scrolled to a place of its scroll area (0 top, 1 bottom).
QImage dialogImage(QWidget& dialog, double scrolled = 0);

}  // namespace lumetra
