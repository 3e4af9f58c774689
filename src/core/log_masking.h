#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo {

// Makes a text that came from outside (a backend answer, a request body) safe for a log line.
//
// maskSecrets replaces the values of secret keys with "***": a key whose lower-cased name contains
// "token", "pin", "password", "secret", "key", "code", "licence" or "license" ("access_token",
// "admin_pin", "activation_code", "api_key"...). It works on the text, so it also masks JSON that
// is cut off or broken, and form or query style "key=value" pairs:
//     "token": "abc"          -> "token": "***"
//     "pin": 1234             -> "pin": "***"
//     "license": {...} / [...] -> "license": "***"   (the whole nested value)
//     access_token=abc&x=1    -> access_token=***&x=1
//     Bearer abc              -> Bearer ***
// Everything else is kept as it was.
QString maskSecrets(const QString &text);
QByteArray maskSecrets(const QByteArray &text);

// True when a key name counts as secret by the rule above.
bool isSecretKey(const QString &key);

// maskSecrets, then cut to at most maxChars characters; a cut text ends in
// "... (<n> more characters)".
constexpr int kLogBodyMaxChars = 300;
QString maskedForLog(const QString &text, int maxChars = kLogBodyMaxChars);
QString maskedForLog(const QByteArray &utf8, int maxChars = kLogBodyMaxChars);

} // namespace kelvo
