#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// Masks the secrets of the Worldpay protocol in a text before it reaches a log line or a message
// shown to staff: the values of "pointOfSaleActivationCode" and "pointOfSaleLicenseKey", of
// "x-wp-authorization" and "Authorization" headers, bearer tokens, anything shaped like a JWT,
// and every occurrence of the given secrets (the activation code and credential of the running
// operation). Gateways echo the frame they reject in their ERROR frames, so these texts can hold
// what the kiosk sent.
QString redactWorldpaySecrets(const QString &text, const QStringList &knownSecrets = {});

} // namespace kelvo
