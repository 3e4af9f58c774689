/*
 * Starts the Teya setup on a navigator and turns failures into text for its pages. openTeyaSetup()
 * fills one shared flow, gives it to the first page and starts that page only after its route has
 * been pushed.
 */
#include "payments/teya/teya_setup.h"

#include "core/navigator.h"
#include "core/network_errors.h"
#include "payments/teya/teya_setup_page_state.h"

namespace kelvo {

int openTeyaSetup(Navigator *navigator, const std::optional<QJsonObject> &currentTerminal,
                  TeyaSetupFlow::TerminalCallback onTerminalSelected, std::optional<TeyaClient> client)
{
    if (!navigator)
        return 0;
    auto flow = std::make_shared<TeyaSetupFlow>();
    flow->navigator = navigator;
    flow->client = client.value_or(TeyaService::configuredClient());
    flow->currentTerminal = currentTerminal;
    flow->onTerminalSelected = std::move(onTerminalSelected);
    auto *state = new TeyaSetupPageState(flow);
    flow->setupRouteId = navigator->push(Route::page(QString(), QString::fromLatin1(TeyaSetupPageState::kView), state));
    // Must follow the push: the page drops an answer when it finds no route of its own on the
    // navigator.
    state->start();
    return flow->setupRouteId;
}

QString teyaDisplayText(const std::exception &error)
{
    const auto *failure = dynamic_cast<const KioskError *>(&error);
    // A network failure reads as the kiosk's one offline text, not as a mangled socket message.
    if (failure && failure->isNetworkError())
        return NetworkErrors::getFriendlyError(*failure);
    QString text = QString::fromUtf8(error.what());
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of the marker, so "Exception: No stores" becomes "No stores".
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

} // namespace kelvo
