#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

class KioskShell;

// The brand colour for Theme: one instance per QML engine (the "Shell" singleton is registered
// for one engine only, and tests build several), following the app shell's colour; without a
// shell, the configuration's.
class BrandColor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)

public:
    explicit BrandColor(QObject *parent = nullptr);
    QColor color() const;

signals:
    void colorChanged();

private:
    QPointer<KioskShell> m_shell;
};

} // namespace kelvo
