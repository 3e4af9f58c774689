#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace kelvo {

// The staff pages' top bar (the way back, the kiosk's logo or name, the settings button) on the
// pages of the payments folder that staff use, such as the Teya setup. Payments sit below staff
// and may not draw that bar themselves: the app installs the component that draws it where it is
// composed, and the pages show it through StaffPageHeaderSlot.qml. The component's root is a
// StaffPageHeader (the accent colour and the back label it is given); with none installed the
// slot stays empty.
class StaffPageHeaderHook : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Installed before the first view is built, so it does not change while views show it.
    Q_PROPERTY(QQmlComponent *header READ header CONSTANT)

public:
    // Makes the header's component in an engine; the engine owns it.
    using ComponentFactory = std::function<QQmlComponent *(QQmlEngine &engine)>;

    static void install(ComponentFactory factory);
    static void resetForTests();

    static StaffPageHeaderHook *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    // The engine's header component, made at the first call after the install; null without one.
    QQmlComponent *header() const;

private:
    explicit StaffPageHeaderHook(QQmlEngine *engine);

    QPointer<QQmlEngine> m_engine;
    mutable QPointer<QQmlComponent> m_header;
};

} // namespace kelvo
