#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraStreamHealth.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lumetra {

// The palette colour of a stream-health grade, for the icon and the card alike.
QColor healthGradeColor(CameraStreamHealth::Quality quality);

// One camera's stream health laid out figure by figure under a header with the grade, and the
// phone's battery and thermal state when it has reported a battery: the content of the health
// icon's pop-over, 310 wide with 14 of padding. It only shows what it is given; every value is
// plain text. Main thread.
class StreamHealthDetailsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 310;
    static constexpr int cardPadding = 14;

    explicit StreamHealthDetailsView(QWidget* parent = nullptr);

    // Lays the rows out again from the record.
    void setValues(const CameraStreamHealth& health,
                   const std::optional<CameraBatteryInfo>& battery);

    QLabel* gradeLabel() const { return grade_; }
    // Each row's label and value, top to bottom.
    std::vector<std::pair<QString, QString>> rowTexts() const;
    // The row with that label, or null.
    QWidget* row(const QString& label) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor gradeColor_;
    QWidget* dot_ = nullptr;
    QLabel* grade_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> labels_;
};

}  // namespace lumetra
