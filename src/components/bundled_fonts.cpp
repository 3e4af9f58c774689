/*
 * Lists the font files in the program's resources, registers each one and makes the views' family
 * the application font if it was among them.
 */
#include "components/bundled_fonts.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace kelvo {

QStringList bundledFontFiles()
{
    QStringList files;
    const QDir dir(QStringLiteral(":/kelvo/fonts"));
    for (const QString &name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QStringList loadBundledFonts()
{
    QStringList families;
    for (const QString &file : bundledFontFiles()) {
        const int id = QFontDatabase::addApplicationFont(file);
        // One bad file is skipped, so the remaining weights still load.
        if (id < 0) {
            qWarning().noquote() << "[Fonts] Not loaded:" << file;
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            // Several files can belong to one family, which is listed once.
            if (!families.contains(family))
                families << family;
        }
    }
    // A default font needs a QGuiApplication; under a plain QCoreApplication this step is skipped.
    if (families.contains(QLatin1String(kFontFamily)) && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font(QString::fromLatin1(kFontFamily));
        QGuiApplication::setFont(font);
    }
    return families;
}

} // namespace kelvo
