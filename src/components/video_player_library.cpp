#include "components/video_player_library.h"

#include "components/mpv_player.h"

#include <clocale>

#include <mpv/client.h>

namespace kelvo::VideoPlayerLibrary {

namespace {
std::function<QString()> g_probe;

QString probeLibmpv()
{
    // libmpv refuses to work unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = mpv_create();
    if (!handle)
        return QStringLiteral("mpv_create failed");
    mpv_set_option_string(handle, "vo", "null");
    mpv_set_option_string(handle, "ao", "null");
    // The player's own options: without them mpv starts its built-in scripts, and ending the
    // core waits for them (most of the check's time at start-up).
    MpvPlayer::applyEmbeddedOptions(handle);
    const int rc = mpv_initialize(handle);
    mpv_terminate_destroy(handle);
    if (rc < 0)
        return QStringLiteral("mpv_initialize failed: %1").arg(QString::fromUtf8(mpv_error_string(rc)));
    return {};
}
} // namespace

QString initialize()
{
    return g_probe ? g_probe() : probeLibmpv();
}

void setProbeForTests(std::function<QString()> probe)
{
    g_probe = std::move(probe);
}

} // namespace kelvo::VideoPlayerLibrary
