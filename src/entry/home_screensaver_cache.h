#pragma once

#include <QString>

#include <QCoroTask>

// The home screen's screensaver video files: one file per video URL in the user's documents
// folder, "screensaver_" + MD5 of the URL + "." + extension, downloaded once and then played from
// disk. Files are never deleted here.
namespace kelvo::HomeScreensaverCache {

// A download that receives nothing for this long is given up (and the URL is streamed instead),
// so that a stalled transfer cannot keep the screensaver away for the life of the screen.
inline constexpr int kDownloadStallTimeoutMs = 30'000;
inline constexpr const char *kFilePrefix = "screensaver_";
inline constexpr const char *kDefaultExtension = "mp4";
// A screensaver video larger than this is not kept: no clip for an attract screen is that big,
// and the documents folder is not to be filled by a misconfigured or hostile server.
inline constexpr qint64 kMaxVideoBytes = 512LL * 1024 * 1024;

// The extension of the cache file: the text after the last "." of the URL path's last segment (the
// whole segment without a "."), as written; kept only when it is 1 to 5 ASCII letters or digits,
// else "mp4". The file name is thereby always a plain name inside the folder.
QString extensionOf(const QString &url);
// "screensaver_<md5 hex of the URL's UTF-8 bytes>.<extension>"
QString fileNameOf(const QString &url);

// The folder of the files: the user's documents folder; empty when there is none.
QString directory();
// Tests: another folder ("" goes back to the documents folder).
void setDirectoryForTests(const QString &directory);

struct Prepared
{
    QString media;      // what to play: the cache file's path, the URL itself, or "" for nothing
    bool cached = false; // media is the local file
    QString error;      // why the URL is streamed or nothing is played (empty when cached, or
                        // for a non-200 answer)
    int httpStatus = 0; // the download's status, 0 without a download or an answer
};

// Makes sure the video is on disk: nothing to do when the file exists, else a plain GET on a
// client of its own (no bearer token, certificates verified) streamed into the file, which
// appears under its name only once the whole body is written and flushed. Only a 200 answer
// whose Content-Type is video/* and whose body stays within kMaxVideoBytes is kept.
//
// What is played instead: a non-200 answer and an ordinary failure (no folder, network, stall,
// writing) give the URL, to be streamed. Nothing is played ("" media, to be tried again later)
// after a refused certificate (the stream would meet the same server) and after a 200 answer
// that is not a video (a Wi-Fi login page, an error page) or is too large. Only http(s) URLs are
// downloaded. Never throws.
QCoro::Task<Prepared> prepare(QString url);

} // namespace kelvo::HomeScreensaverCache
