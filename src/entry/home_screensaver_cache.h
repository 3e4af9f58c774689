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
    QString media;      // what to play: the cache file's path, or the URL itself
    bool cached = false; // media is the local file
    QString error;      // why the URL is streamed (empty when cached, or for a non-200 answer)
    int httpStatus = 0; // the download's status, 0 without a download or an answer
};

// Makes sure the video is on disk: nothing to do when the file exists, else a plain GET on a
// client of its own (no bearer token) streamed into the file, which appears under its name only
// once the whole body is written and flushed. A non-200 answer caches nothing and gives the URL;
// any failure (no folder, network, stall, writing) gives the URL too, with the error. Only
// http(s) URLs are downloaded. Never throws.
QCoro::Task<Prepared> prepare(QString url);

} // namespace kelvo::HomeScreensaverCache
