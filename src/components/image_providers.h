#pragma once

class QQmlEngine;

namespace kelvo {

// Installs every image provider the views use ("image://network/..." pictures through the caches,
// "image://icons/..." tinted SVGs) on an engine. The app and every test or benchmark that builds an
// engine call this one function, so that no view meets an unknown provider.
void installImageProviders(QQmlEngine &engine);

} // namespace kelvo
