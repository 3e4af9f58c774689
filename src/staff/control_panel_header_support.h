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
    // The settings button is offered to an admin only: the system settings lead out of the kiosk.
    Q_PROPERTY(bool settingsAllowed READ settingsAllowed NOTIFY settingsAllowedChanged)

public:
    explicit ControlPanelHeaderSupport(QObject *parent = nullptr);

    QString logoUrl() const;
    // The kiosk name, or "Kiosk Control Panel" when there is none.
    QString kioskLabel() const;
    static bool settingsAllowed();

    // Sizes for a screen of this width and height: "arrow", "backText", "nameText", "logoHeight",
    // "settingsDiameter", "gear".
    Q_INVOKABLE static QVariantMap sizes(double width, double height);
    // Opens the system settings for an admin (anyone else: nothing); failures are ignored.
    Q_INVOKABLE static void openSystemSettings();

signals:
    void logoUrlChanged();
    void kioskLabelChanged();
    void settingsAllowedChanged();
};

} // namespace kelvo
