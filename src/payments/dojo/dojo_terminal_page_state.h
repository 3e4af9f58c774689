#pragma once

#include "payments/dojo/dojo_service.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// The logic of the page on which staff choose this kiosk's Dojo terminal: it loads the terminals of
// the Dojo account, reloads them on "Retry" and "Refresh", and hands the tapped terminal to the
// control panel's callback, which stores it. A terminal is kept exactly as Dojo described it.
class DojoTerminalPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the control panel")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QVariantList terminals READ terminalsForView NOTIFY changed)
    Q_PROPERTY(QVariantMap selectedTerminal READ selectedTerminalForView NOTIFY changed)
    Q_PROPERTY(bool isSelecting READ isSelecting NOTIFY changed)
    // What the page shows: one card per terminal, in Dojo's order: {"terminalId", "tid",
    // "status", "active", "lastUpdated", "selected", "index"}; the banner ("" without a terminal
    // in use) and the count line.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QString activeBannerText READ activeBannerText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)

public:
    using SelectCallback = std::function<QCoro::Task<>(QJsonObject)>;

    static constexpr int kSelectedSnackBarMs = 2000;
    static constexpr QRgb kSelectedSnackBarColor = 0xFF16A34A;
    static constexpr const char *kSelectedText = "Terminal selected successfully";
    static constexpr const char *kSelectedTag = "dojo-terminal-selected";

    // credentials: empty reseller and software-house ids are sent as none. Fetches at once.
    DojoTerminalPageState(const DojoCredentials &credentials, const std::optional<QJsonObject> &currentTerminal,
                          SelectCallback onTerminalSelected, QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QList<QJsonObject> terminals() const { return m_terminals; }
    std::optional<QJsonObject> selectedTerminal() const { return m_selectedTerminal; }
    bool isSelecting() const { return m_isSelecting; }
    QVariantList terminalsForView() const;
    QVariantMap selectedTerminalForView() const;

    // Loads or reloads the list; a failure keeps the list of the last success.
    Q_INVOKABLE void fetchTerminals();
    // Chooses a terminal; ignored while an earlier choice is still being stored.
    Q_INVOKABLE void selectTerminal(const QVariantMap &terminal);
    void selectTerminal(const QJsonObject &terminal);

    QVariantList cards() const;
    QString activeBannerText() const;
    QString countText() const;
    // The card the view's tap names (an index into the list); ignored while choosing.
    Q_INVOKABLE void selectCard(int index);

    // What a card reads from a terminal map.
    static QString displayTerminalId(const QJsonObject &terminal);
    static QString displayTid(const QJsonObject &terminal);
    static QString displayStatus(const QJsonObject &terminal);
    static bool isActiveStatus(const QString &status);
    // An ISO 8601 time stamp as "4 Mar 2025 · 09:05" in local time; "" for none, a text that is
    // no date unchanged.
    static QString formatDate(const QString &stamp);

    // The identity of a terminal: its "id", else its "terminalId", as text; empty: none.
    static QString terminalKey(const QJsonObject &terminal);
    // The terminal is the one in use: both have the same non-empty key.
    bool isSelectedTerminal(const QJsonObject &terminal) const;

signals:
    void changed();

private:
    QCoro::Task<> runFetch();
    QCoro::Task<> runSelect(QJsonObject terminal);

    DojoCredentials m_credentials;
    SelectCallback m_onTerminalSelected;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    QList<QJsonObject> m_terminals;
    std::optional<QJsonObject> m_selectedTerminal;
    bool m_isSelecting = false;
    int m_fetchGeneration = 0;
};

} // namespace kelvo
