#pragma once

#include <QString>

#include <functional>

namespace kelvo::VideoPlayerLibrary {

// Makes sure libmpv can be used in this process (numeric locale "C", a player that initialises).
// Returns an empty text on success, else the failure.
QString initialize();

// Tests replace the probe to see how start-up handles a player that cannot start.
void setProbeForTests(std::function<QString()> probe);

} // namespace kelvo::VideoPlayerLibrary
