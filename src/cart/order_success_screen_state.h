#pragma once

#include "core/navigator.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The last screen of an order (view OrderSuccessScreen.qml, route "Order Confirmed"): the order
// number, how the customer pays, the amount and a 10 s countdown. It warns, one after the other,
// about a receipt or ticket that did not print; at the end of the countdown (or a tap on its
// line) it ends the order session (guest reference and coupons forgotten) and leaves, uncovering
// the first route beneath it.
class OrderSuccessScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened when an order is placed")
    Q_PROPERTY(QString orderNumber READ orderNumber CONSTANT)
    Q_PROPERTY(QString paymentHeader READ paymentHeader CONSTANT)
    Q_PROPERTY(QString currencySymbol READ currencySymbol CONSTANT)
    Q_PROPERTY(QString amountText READ amountText CONSTANT)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    // The screen slides off to the left (from one second left).
    Q_PROPERTY(bool slidOut READ slidOut NOTIFY countdownChanged)
    Q_PROPERTY(int slideMs READ slideMs CONSTANT)
    Q_PROPERTY(QString logo READ logo NOTIFY logoChanged)

public:
    static inline const QString kRouteName = QStringLiteral("Order Confirmed");
    static inline const QString kView = QStringLiteral("OrderSuccessScreen");
    static constexpr int kCountdownSeconds = 10;
    static constexpr int kTickMs = 1000;
    static constexpr int kEnterMs = 400;   // the slide in from the right
    static constexpr int kSlideMs = 500;
    static inline const QString kReceiptWarningTitle = QStringLiteral("Customer receipt could not be printed");
    static inline const QString kKitchenWarningTitle = QStringLiteral("Kitchen receipt could not be printed");
    static inline const QString kWarningMessage = QStringLiteral("Please inform a staff member at the counter.");

    OrderSuccessScreenState(QString orderNumber, double total, QString paymentLabel,
                            std::optional<QString> customerPrinterError, std::optional<QString> kitchenPrinterError,
                            QObject *parent = nullptr);

    static Route makeRoute(const QString &orderNumber, double total, const QString &paymentLabel,
                           const std::optional<QString> &customerPrinterError,
                           const std::optional<QString> &kitchenPrinterError);

    QString orderNumber() const { return m_orderNumber; }
    QString paymentHeader() const;
    QString currencySymbol() const;
    QString amountText() const;
    int countdown() const { return m_countdown; }
    QString countdownText() const;
    bool slidOut() const { return m_countdown <= 1; }
    // The slide off the display (ease-in) once the countdown reaches 1.
    int slideMs() const { return kSlideMs; }
    QString logo() const;
    bool completed() const { return m_completed; }

    // A tap on the countdown line; also the end of the countdown. Runs once.
    Q_INVOKABLE void complete();
    Q_INVOKABLE void showControlPanelPin();

signals:
    void countdownChanged();
    void logoChanged();

private:
    bool isMounted() const;
    void tick();
    void showPrinterWarnings();

    QString m_orderNumber;
    double m_total = 0;
    QString m_paymentLabel;
    std::optional<QString> m_customerPrinterError;
    std::optional<QString> m_kitchenPrinterError;
    QTimer m_timer;
    int m_countdown = kCountdownSeconds;
    bool m_completed = false;
};

} // namespace kelvo
