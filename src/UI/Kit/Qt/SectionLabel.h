#pragma once

#include <QLabel>

namespace lumetra {

// A section's small heading: its text upper-cased (full Unicode, whatever the locale), 11 px
// semibold with 1.5 px letter spacing, in Theme's textDim. Main thread.
class SectionLabel final : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);

    // The heading as given, before upper-casing.
    const QString& heading() const { return heading_; }
    void setHeading(const QString& text);

private:
    QString heading_;
};

}  // namespace lumetra
