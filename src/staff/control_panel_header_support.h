#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantMap>

namespace kelvo {

// What the staff pages' header (ControlPanelSharedHeader.qml) needs from C++: the kiosk's logo
// and name as they change, its sizes, and the settings button.
class ControlPanelHeaderSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY logoUrlChanged)
    Q_PROPERTY(QString kioskLabel READ kioskLabel NOTIFY kioskLabelChanged)

public:
    explicit ControlPanelHeaderSupport(QObject *parent = nullptr);

    QString logoUrl() const;
    // The kiosk name, or "Kiosk Control Panel" when there is none.
    QString kioskLabel() const;

    // Sizes for a screen of this width and height: "arrow", "backText", "nameText", "logoHeight",
    // "settingsDiameter", "gear".
    Q_INVOKABLE static QVariantMap sizes(double width, double height);
    // Opens the system settings; failures are ignored.
    Q_INVOKABLE static void openSystemSettings();

signals:
    void logoUrlChanged();
    void kioskLabelChanged();
};

} // namespace kelvo
