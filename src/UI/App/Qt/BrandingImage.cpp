/*
 * Turns located PNG resources into images; both entry points share one reader, so missing and
 * undecodable files alike yield nothing.
 */
#include "UI/App/Qt/BrandingImage.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace lumetra {

namespace {
std::optional<QImage> readImage(const std::optional<std::filesystem::path>& file) {
    if (!file) {
        return std::nullopt;
    }
    QImage image(QString::fromStdString(file->string()));
    // QImage signals a failed load by being null, not by throwing.
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}
}  // namespace

std::optional<QImage> brandingImage(std::string_view name,
                                    const std::vector<ResourceBundle>& bundles) {
    return readImage(AppResources::locate(bundles, name, "png", "branding"));
}

void installApplicationIcon(const std::vector<ResourceBundle>& bundles) {
    if (auto image = readImage(AppResources::locate(bundles, "AppIcon", "png"))) {
        // QPixmap needs a constructed application object, so this must run after QApplication
        // exists.
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(*image)));
    }
}

}  // namespace lumetra
