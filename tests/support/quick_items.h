#pragma once
// Finding the window's elements by objectName for the tests and benchmarks that drive the real window.
#include <QQuickItem>
#include <QString>

namespace ostrova::testing {

// Through the visual tree: QObject parentage does not follow it (a Loader's screen, a list's delegates, a
// Flickable's content), so the search does. The item itself counts.
inline QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

}  // namespace ostrova::testing
