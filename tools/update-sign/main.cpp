// update-sign: the update signer.
//
//   update-sign keygen <secret key file> <public key file>
//       Makes a new Ed25519 key pair. The secret key file is created with mode 0600 and is never
//       overwritten: an existing one stops the command.
//   update-sign sign <secret key file> <package> <version> <platform>
//       Prints the base64 signature that the backend's update answer carries as "signature" for
//       this package, version and platform ("windows" or "linux").
#include "staff/updater/update_package.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace kelvo;

namespace {

int usage()
{
    std::fputs("usage: update-sign keygen <secret key file> <public key file>\n"
               "       update-sign sign <secret key file> <package> <version> <platform>\n",
               stderr);
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "update-sign: %s\n", qPrintable(text));
    return 1;
}

int keygen(const QString &secretPath, const QString &publicPath)
{
    if (QFileInfo::exists(secretPath))
        return fail(QStringLiteral("%1 exists; a secret key is never overwritten").arg(secretPath));
    QByteArray publicKey;
    QByteArray secretKey;
    if (!UpdatePackage::makeKeyPair(&publicKey, &secretKey))
        return fail(QStringLiteral("cannot make a key pair"));
    QFile secret(secretPath);
    // Created new, readable by its owner only, from the first byte on.
    if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("cannot create %1: %2").arg(secretPath, secret.errorString()));
    if (secret.write(secretKey.toHex() + '\n') < 0 || !secret.flush())
        return fail(QStringLiteral("cannot write %1").arg(secretPath));
    secret.close();
    QFile pub(publicPath);
    if (!pub.open(QIODevice::WriteOnly | QIODevice::Truncate) || pub.write(publicKey.toHex() + '\n') < 0)
        return fail(QStringLiteral("cannot write %1").arg(publicPath));
    return 0;
}

int sign(const QString &secretPath, const QString &package, const QString &version, const QString &platform)
{
    QFile secret(secretPath);
    if (!secret.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(secretPath));
    const auto key = UpdatePackage::keyFromHex(secret.readAll(), UpdatePackage::kSecretKeyBytes);
    if (!key)
        return fail(QStringLiteral("%1 is not a secret key file").arg(secretPath));
    if (!UpdatePackage::compareVersions(version, version))
        return fail(QStringLiteral("the version must be dot-separated numbers"));
    if (platform != QLatin1String("windows") && platform != QLatin1String("linux"))
        return fail(QStringLiteral("the platform must be \"windows\" or \"linux\""));
    const auto digest = UpdatePackage::sha256File(package);
    if (!digest)
        return fail(QStringLiteral("cannot read %1").arg(package));
    const QString signature = UpdatePackage::sign(UpdatePackage::statement(platform, version, *digest), *key);
    if (signature.isEmpty())
        return fail(QStringLiteral("cannot sign"));
    std::printf("%s\n", qPrintable(signature));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("keygen"))
        return keygen(args[1], args[2]);
    if (args.size() == 5 && args[0] == QLatin1String("sign"))
        return sign(args[1], args[2], args[3], args[4]);
    return usage();
}
