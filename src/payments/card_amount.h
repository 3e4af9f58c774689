#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvo {

// What a card payment dialog is given about the money: the amount in the terminal's minor units,
// its ISO 4217 code, and what the header shows (the sign and the two-decimal text). All four come
// from one rounding of the total, so the terminal never charges a different amount from the one
// the customer reads.
struct CardAmount
{
    qint64 minor = 0;
    QString currencyCode;
    QString currencySymbol;
    QString amountText;

    // The order total in the configured currency sign. Throws KioskError (text fit to show staff
    // and the customer) when the sign has no currency code or the total is not a finite amount of
    // zero or more: no card payment starts then.
    static CardAmount forTotal(double total, const QString &currencySymbol);

    // The ISO 4217 code of a currency sign (Money's table). Throws KioskError naming the sign when
    // it has none. Every provider charges through these two.
    static QString currencyCodeOf(const QString &currencySymbol);
    // The amount in the currency's minor units by Money's one rounding rule. Throws KioskError for
    // an amount that is not a finite number.
    static qint64 minorUnitsOf(const QString &currencyCode, double amount);
};

// A payment the provider reported as captured: money has been taken and the order must follow.
// Handed to the cart the moment the provider reports it, also when the dialog is already gone.
struct CardCapture
{
    QString provider;  // "Dojo", "Teya", "Worldpay"
    QString reference; // the provider's transaction reference (Dojo: the terminal-session id)
    qint64 amountMinor = 0;
    QString currencyCode;
    QString customerReceipt; // Worldpay: the terminal's customer receipt, for the printed receipt
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::CardCapture)
