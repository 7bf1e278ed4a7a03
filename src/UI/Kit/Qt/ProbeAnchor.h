#pragma once

#include <QRect>
#include <QString>

#include <map>
#include <optional>

class QWidget;

namespace lumetra {

// Controls carry a dotted probe name ("show.black", "header.stats") as their object name and a
// mark, so that tests and outside probes find them by name. The lookup walks a tree in order
// (a widget, then its children in turn); for a name used twice the later widget wins. A hidden
// widget keeps its entry, at the bounds where it was placed. Marking changes nothing else.
// Main thread.
struct ProbeAnchor {
    static void mark(QWidget* widget, const QString& name);

    // Every marked widget under root, root included, with its bounds in root's coordinates.
    static std::map<QString, QRect> anchors(const QWidget* root);
    static std::optional<QRect> bounds(const QWidget* root, const QString& name);
};

}  // namespace lumetra
