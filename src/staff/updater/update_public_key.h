#pragma once

#include <QByteArray>

namespace kelvo::UpdatePackage {

// The public key that update signatures are checked with, built in (generated at build time from
// the demo key pair of the build folder, or from the release's own public key file).
QByteArray builtInPublicKey();

} // namespace kelvo::UpdatePackage
