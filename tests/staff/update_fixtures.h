// Update packages for the updater's tests: ZIP archives written entry by entry with libarchive,
// so that a test can put any name or entry type into one, and signatures made with a test key.
#pragma once

#include "staff/updater/update_package.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

namespace kelvo::test {

// Turns a list of entries into an archive on disk, then signs that file. writeZip takes the
// entries in list order, gives each a header, adds data only for a non-empty file, and passes
// names and link targets on without checking them. TestKeys hashes the finished file and signs a
// statement of platform, version and digest, so a package must be written before it is signed, and
// signed again after any change.
struct ZipEntry
{
    enum class Type { File, Folder, Symlink, Hardlink };
    QString name;
    QByteArray content;
    Type type = Type::File;
    // Read only for Symlink and Hardlink; content is likewise written only for File.
    QString linkTarget;
    int permissions = 0644;
};

inline ZipEntry zipFile(const QString &name, const QByteArray &content, int permissions = 0644)
{
    return {name, content, ZipEntry::Type::File, {}, permissions};
}

inline bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    const QByteArray native = path.toLocal8Bit();
    if (archive_write_open_filename(a, native.constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const ZipEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        const QByteArray name = e.name.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        const QByteArray target = e.linkTarget.toUtf8();
        switch (e.type) {
        case ZipEntry::Type::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size must be set before the header is written, as libarchive accepts no more
            // data than it declares.
            archive_entry_set_size(entry, e.content.size());
            break;
        case ZipEntry::Type::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Type::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, target.constData());
            break;
        case ZipEntry::Type::Hardlink:
            // libarchive has no file type for hard links: a regular entry becomes one through its
            // link target.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink_utf8(entry, target.constData());
            break;
        }
        archive_entry_set_perm(entry, e.type == ZipEntry::Type::Folder ? 0755 : e.permissions);
        // After the first failure no further header or data is written, but each remaining entry
        // is still freed.
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.type == ZipEntry::Type::File && !e.content.isEmpty())
            ok = archive_write_data(a, e.content.constData(), size_t(e.content.size())) == e.content.size();
        archive_entry_free(entry);
    }
    // Close stands first so that it runs even when ok is already false; it writes the ZIP's
    // central directory, so its result counts too.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

struct TestKeys
{
    QByteArray publicKey;
    QByteArray secretKey;
    static TestKeys make()
    {
        TestKeys k;
        UpdatePackage::makeKeyPair(&k.publicKey, &k.secretKey);
        return k;
    }
    QString sign(const QString &packagePath, const QString &version, const QString &platform) const
    {
        const auto digest = UpdatePackage::sha256File(packagePath);
        // Without a digest, the statement is made with an empty text in its place.
        return UpdatePackage::sign(UpdatePackage::statement(platform, version, digest.value_or(QString())), secretKey);
    }
};

} // namespace kelvo::test
