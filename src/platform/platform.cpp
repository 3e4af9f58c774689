/*
 * Carries calls from Qt code to the plain C++ native layer and brings the answers back. Arguments
 * pass through the toNative and toBytes helpers, the native function does the work, and the
 * overloaded fromNative and fromBytes turn its result into Qt types. Some logic lives here as
 * well: the fallback version, the application id, the session folder path and the handling of
 * optional output pointers. The only state kept in this layer is the replace-step hook, which the
 * setter fills and a plain callback reads.
 */
#include "platform/platform.h"

#include "platform/native/native.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <utility>

namespace kelvo::platform {

namespace {

std::string toNative(const QString &s)
{
    return s.toStdString(); // UTF-8
}

QString fromNative(const std::string &s)
{
    return QString::fromStdString(s);
}

native::Bytes toBytes(const QByteArray &data)
{
    return native::Bytes(data.begin(), data.end());
}

// The explicit size keeps zero bytes inside binary data, which a null-terminated read would cut
// off. This QByteArray constructor makes a deep copy, so the result stays valid after the native
// buffer is gone.
QByteArray fromBytes(const native::Bytes &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size()));
}

Status fromNative(const native::Status &s)
{
    return Status{s.ok, fromNative(s.error)};
}

std::vector<std::string> toNative(const QStringList &list)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString &s : list)
        result.push_back(toNative(s));
    return result;
}

ProcessOutput fromNative(const native::ProcessOutput &o)
{
    ProcessOutput result;
    result.started = o.started;
    result.exitCode = o.exitCode;
    // The native layer hands over UTF-8 (on Windows it has already turned the console's code page
    // into UTF-8): reading it as the local 8-bit encoding would garble every non-ASCII character.
    result.standardOutput = QString::fromUtf8(o.standardOutput.data(), static_cast<qsizetype>(o.standardOutput.size()));
    result.standardError = QString::fromUtf8(o.standardError.data(), static_cast<qsizetype>(o.standardError.size()));
    result.timedOut = o.timedOut;
    result.error = fromNative(o.error);
    return result;
}

// Keeps "no value" apart from "empty value": nullopt stays nullopt, while a present empty string
// becomes a present, empty QString.
std::optional<QString> fromNative(const std::optional<std::string> &s)
{
    if (!s)
        return std::nullopt;
    return fromNative(*s);
}

} // namespace

bool looksProtected(const QByteArray &data)
{
    return native::looksProtected(toBytes(data));
}

// A null blob is allowed and then only the Status comes back. After a failure *blob is emptied, so
// a caller that reuses a variable cannot take its earlier content for the new result.
Status protectData(const QByteArray &plain, QByteArray *blob)
{
    native::Bytes out;
    const native::Status s = native::protectData(toBytes(plain), out);
    if (blob)
        *blob = s.ok ? fromBytes(out) : QByteArray();
    return fromNative(s);
}

Status unprotectData(const QByteArray &blob, QByteArray *plain)
{
    native::Bytes out;
    const native::Status s = native::unprotectData(toBytes(blob), out);
    // This copy has to be made before out is overwritten below; with the two steps swapped the
    // caller would receive only zero bytes.
    if (plain)
        *plain = s.ok ? fromBytes(out) : QByteArray();
    std::fill(out.begin(), out.end(), 0);
    return fromNative(s);
}

ProcessOutput runProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    return fromNative(native::runProcess(toNative(program), toNative(arguments), timeoutMs));
}

QString systemToolPath(const QString &name)
{
    return fromNative(native::systemToolPath(toNative(name)));
}

std::optional<QString> queryMachineGuid(const QString &program, const QStringList &arguments, int timeoutMs)
{
    return fromNative(native::queryMachineGuid(toNative(program), toNative(arguments), timeoutMs));
}

std::optional<QString> parseMachineGuidOutput(const QString &output)
{
    return fromNative(native::parseMachineGuidOutput(toNative(output)));
}

void releaseFreedMemory()
{
    native::releaseFreedMemory();
}

void keepFreedMemoryTrimmable()
{
    native::keepFreedMemoryTrimmable();
}

Status requestPortraitOrientation()
{
    return fromNative(native::requestPortraitOrientation());
}

Status startDetached(const QString &program, const QStringList &arguments)
{
    return fromNative(native::startDetached(toNative(program), toNative(arguments)));
}

ProcessOutput registerAutostart(const QString &valueName, const QString &executablePath)
{
    return fromNative(native::registerAutostart(toNative(valueName), toNative(executablePath)));
}

std::optional<QString> readAutostart(const QString &valueName)
{
    return fromNative(native::readAutostart(toNative(valueName)));
}

std::optional<QString> machineGuid()
{
    return fromNative(native::machineGuid());
}

std::optional<QString> parseRegQueryValue(const QString &output, const QString &valueName)
{
    return fromNative(native::parseRegQueryValue(toNative(output), toNative(valueName)));
}

Status openSettings(const QString &page)
{
    return fromNative(native::openSettings(toNative(page)));
}

std::optional<QString> environmentVariable(const QString &name)
{
    return fromNative(native::environmentVariable(toNative(name)));
}

QString publicDirectory()
{
    return fromNative(native::publicDirectory());
}

QString documentsDirectory()
{
    return fromNative(native::documentsDirectory());
}

QString temporaryDirectory()
{
    return fromNative(native::temporaryDirectory());
}

QString executablePath()
{
    return fromNative(native::executablePath());
}

QString executableFileName(const QString &base)
{
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

QString osVersion()
{
    return fromNative(native::osVersion());
}

QString computerName()
{
    return fromNative(native::computerName());
}

QString executableVersion(const QString &path)
{
    // An empty native answer is the sign that no version was found. The fallback then describes
    // the running application, whatever path was asked about.
    const QString version = fromNative(native::executableVersion(toNative(path)));
    return version.isEmpty() ? QCoreApplication::applicationVersion() : version;
}

QChar pathSeparator()
{
    return QChar::fromLatin1(native::pathSeparator());
}

QString joinPath(const QString &a, const QString &b)
{
    return fromNative(native::joinPath(toNative(a), toNative(b)));
}

Status createDirectories(const QString &path)
{
    return fromNative(native::createDirectories(toNative(path)));
}

bool fileExists(const QString &path)
{
    return native::fileExists(toNative(path));
}

// An empty file and a failed read both leave *content empty, so only the returned Status tells
// them apart.
Status readFile(const QString &path, QByteArray *content)
{
    native::Bytes out;
    const native::Status s = native::readFile(toNative(path), out);
    if (content)
        *content = s.ok ? fromBytes(out) : QByteArray();
    return fromNative(s);
}

Status writeFileFlushed(const QString &path, const QByteArray &content)
{
    return fromNative(native::writeFileFlushed(toNative(path), toBytes(content)));
}

Status removeFile(const QString &path)
{
    return fromNative(native::removeFile(toNative(path)));
}

Status copyFile(const QString &from, const QString &to)
{
    return fromNative(native::copyFile(toNative(from), toNative(to)));
}

Status renameFile(const QString &from, const QString &to)
{
    return fromNative(native::renameFile(toNative(from), toNative(to)));
}

// While a test hook is set, the native side reports its progress through callReplaceStepHook.
Status replaceFileWithBackup(const QString &primary, const QByteArray &content)
{
    return fromNative(native::replaceFileWithBackup(toNative(primary), toBytes(content)));
}

Status replaceFileAtomically(const QString &from, const QString &to)
{
    return fromNative(native::replaceFileAtomically(toNative(from), toNative(to)));
}

namespace {

// The function-local static is built on first use, so the hook does not depend on the order in
// which static objects of different files are initialized. Returning a reference lets the setter
// and the callback share the same object.
std::function<void(ReplaceStep)> &replaceStepHook()
{
    static std::function<void(ReplaceStep)> hook;
    return hook;
}

// The native side takes a plain function pointer, which cannot carry a std::function's captures,
// so this fixed function looks the hook up in replaceStepHook(). The step is cast by number: both
// ReplaceStep enums must keep the same steps in the same order.
void callReplaceStepHook(native::ReplaceStep step, void *)
{
    if (replaceStepHook())
        replaceStepHook()(static_cast<ReplaceStep>(step));
}

} // namespace

void setReplaceStepHookForTests(std::function<void(ReplaceStep)> hook)
{
    // The hook is stored before the callback is registered, so the callback finds it in place. The
    // next line must test the stored object, because the parameter has been moved from; an empty
    // hook registers nullptr.
    replaceStepHook() = std::move(hook);
    native::setReplaceStepHookForTests(replaceStepHook() ? &callReplaceStepHook : nullptr);
}

Status createSessionFolder(const QString &path)
{
    return fromNative(native::createSessionFolder(toNative(path)));
}

Status markProtectedSessionWritten()
{
    return fromNative(native::markProtectedSessionWritten());
}

bool protectedSessionWritten()
{
    return native::protectedSessionWritten();
}

QString md5Hex(const QByteArray &bytes)
{
    return fromNative(native::md5Hex(bytes.toStdString()));
}

// Inside this overload the parameter hides the function executablePath(). The result names the
// session folder, so any change to how the path is normalized leads an installed kiosk to a
// different folder.
QString applicationId(const QString &executablePath)
{
    if (executablePath.isEmpty())
        return QStringLiteral("default_fallback_kiosk_app");
    // The path keeps the system's own separators (backslashes on Windows), as earlier versions of
    // the kiosk hashed it; only a relative path is made absolute.
    QString absolute = executablePath;
    // absoluteFilePath() resolves against the current directory and returns forward slashes, hence
    // the conversion. With /opt/app as current directory, "kiosk" becomes "/opt/app/kiosk"; a path
    // that is already absolute is hashed without cleaning, so "/opt/./app/kiosk" gives another id.
    if (QFileInfo(executablePath).isRelative())
        absolute = QDir::toNativeSeparators(QFileInfo(executablePath).absoluteFilePath());
    // Lower-casing comes before the UTF-8 encoding so that it works on Unicode characters, not on
    // bytes. Paths that differ only in case therefore share one id, on Linux too.
    return md5Hex(absolute.toLower().toUtf8());
}

// If the native layer reports an empty path, the result is the fixed fallback id.
QString applicationId()
{
    return applicationId(executablePath());
}

QString sessionFolder(const QString &appId)
{
    return joinPath(joinPath(publicDirectory(), QStringLiteral("KioskApp")), appId);
}

// The caller's list is replaced, not extended, and a null names is allowed. Unlike readFile, this
// copies whatever the native call left in its list even when the Status is a failure.
Status listPrinters(QStringList *names)
{
    std::vector<std::string> list;
    const native::Status s = native::listPrinters(list);
    if (names) {
        names->clear();
        for (const std::string &name : list)
            names->append(fromNative(name));
    }
    return fromNative(s);
}

// An empty name goes through unchanged, and the native side makes the choice. On Linux that is the
// default destination, or the sole one if none is marked default; with two or more and no default
// the call fails.
Status printRaw(const QString &printerName, const QByteArray &data, const QString &documentName)
{
    return fromNative(native::printRaw(toNative(printerName), toBytes(data), toNative(documentName)));
}

} // namespace kelvo::platform
