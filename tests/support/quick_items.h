#pragma once

#include <QQuickItem>

namespace kelvo::test {

// The first item with that object name below root, searched through the visual tree: items made
// by a Repeater or a Loader are not children in the object tree.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace kelvo::test
