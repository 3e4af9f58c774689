#pragma once

#include <exception>

#include "payments/teya/teya_service.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class Navigator;

// What the three Teya setup pages share: the navigator they run on, the OAuth client, the terminal
// in use, and the control panel's callback that stores the chosen terminal.
struct TeyaSetupFlow
{
    using TerminalCallback = std::function<QCoro::Task<>(QJsonObject)>;

    QPointer<Navigator> navigator;
    TeyaClient client;
    std::optional<QJsonObject> currentTerminal;
    TerminalCallback onTerminalSelected;
    int setupRouteId = 0; // the setup page's route

    // The route the flow returns to once a terminal is chosen.
    static inline const QString kReturnRouteName = QStringLiteral("Control Panel Screen");
};

// The control panel's way into the Teya setup: pushes the setup page on the navigator. The page
// obtains a token (client credentials, else device authorisation with a QR code), staff pick a
// store and a terminal, and the terminal (Teya's map with "store_id" set to the store's id) goes
// to onTerminalSelected; after it the flow returns to the "Control Panel Screen" route. A failing
// callback leaves the terminal list usable and shows its error. client: the configured one
// (TeyaService::configuredClient) when none is given; an empty client id is the caller's to refuse.
// Returns the setup page's route id.
int openTeyaSetup(Navigator *navigator, const std::optional<QJsonObject> &currentTerminal,
                  TeyaSetupFlow::TerminalCallback onTerminalSelected, std::optional<TeyaClient> client = std::nullopt);

// Strips the first "Exception: " of a failure text, as every page shows it.
QString teyaDisplayText(const std::exception &error);

} // namespace kelvo
