#pragma once

// Temporary stand-in until the session file lands: only the test-payment switch that the
// configuration sets. Drop this file when merging the real one.
namespace kelvo {

class KioskStorage
{
public:
    static inline bool testMode = false;
};

} // namespace kelvo
