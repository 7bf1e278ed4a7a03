#include "TestSupport/Qt/TestApplication.h"
#include "UI/Header/Qt/ShowIcons.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// The symbol painted white on transparent in a 48 × 48 image (its 24-point box at twice).
QImage painted(std::string_view name) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_TRUE(ShowIcons::draw(painter, name, QRectF(0, 0, 48, 48), Qt::white)) << name;
    return image;
}

bool filled(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) > 200;
}

// The session picker's two boxes must be told apart: the empty box is a ring, the ticked one
// a filled box with the tick cut out of it.
TEST(ShowIcons, HolesStayOpen) {
    testing::testApplication();
    const QImage box = painted("square");
    EXPECT_TRUE(filled(box, 8, 24)) << "the box's edge";
    EXPECT_FALSE(filled(box, 24, 24)) << "the empty box is open inside";
    const QImage ticked = painted("checkmark.square.fill");
    EXPECT_TRUE(filled(ticked, 12, 12)) << "the ticked box is filled";
    EXPECT_FALSE(filled(ticked, 21, 31)) << "the tick is cut out";
    const QImage record = painted("record.circle.fill");
    EXPECT_TRUE(filled(record, 24, 24)) << "the dot";
    EXPECT_FALSE(filled(record, 24, 11)) << "between ring and dot";
    EXPECT_TRUE(filled(record, 24, 5)) << "the ring";
    // Crossing strokes stay filled where they cross.
    EXPECT_TRUE(filled(painted("snowflake"), 24, 24));
}

}  // namespace
}  // namespace lumetra
