/*
 * Turns key codes into edits of the attached TextController and describes the keys a view should
 * draw. The pages are fixed tables; numericOnly, the symbols flag and shift decide which one is
 * used and how it is labelled, and a change to one of them signals pageChanged so that the layout
 * can be read again. A tapped key's code comes back through pressKey(), which may change that
 * state, emit returnPressed or edit the text. componentComplete() fixes the first page, once,
 * after the initial properties are set.
 */
#include "components/virtual_keyboard_controller.h"

#include <algorithm>

namespace kelvo {

namespace {

// Splits on single spaces, so a space can't be a key in these tables; it has its own code instead.
// Read as UTF-8 because of signs such as £.
QStringList split(const char *keys)
{
    return QString::fromUtf8(keys).split(QLatin1Char(' '));
}

QVariantList toVariant(const QList<QStringList> &rows)
{
    QVariantList out;
    for (const QStringList &row : rows)
        out.append(QVariant(row));
    return out;
}

} // namespace

const QList<QStringList> &VirtualKeyboardController::letterRows()
{
    static const QList<QStringList> rows = {split("q w e r t y u i o p"), split("a s d f g h j k l"),
        split("z x c v b n m")};
    return rows;
}

const QList<QStringList> &VirtualKeyboardController::symbolRows()
{
    static const QList<QStringList> rows = {split("1 2 3 4 5 6 7 8 9 0"), split("- / : ; ( ) £ & @ \""),
        split(". , ? ! '")};
    return rows;
}

const QList<QStringList> &VirtualKeyboardController::numericRows()
{
    static const QList<QStringList> rows = {split("7 8 9"), split("4 5 6"), split("1 2 3"),
        QStringList{QStringLiteral("."), QStringLiteral("0"), kBackspace}};
    return rows;
}

double VirtualKeyboardController::keyHeightFor(double screenHeight)
{
    return std::clamp(screenHeight * kKeyHeightFactor, kKeyHeightMin, kKeyHeightMax);
}

// Works from the clamped key height, so the font stops following the screen once the keys have
// reached their limit.
double VirtualKeyboardController::fontSizeFor(double screenHeight)
{
    return std::clamp(keyHeightFor(screenHeight) * kFontFactor, kFontMin, kFontMax);
}

VirtualKeyboardController::VirtualKeyboardController(QObject *parent)
    : QObject(parent)
{
}

VirtualKeyboardController::VirtualKeyboardController(TextController *controller, bool numericOnly, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_numericOnly(numericOnly)
{
    componentComplete();
}

void VirtualKeyboardController::setController(TextController *controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    emit controllerChanged();
}

void VirtualKeyboardController::setNumericOnly(bool numericOnly)
{
    if (m_numericOnly == numericOnly)
        return;
    m_numericOnly = numericOnly;
    // The page flag takes the view's value only when the keyboard starts; later changes of the
    // flag switch between the pad and the letter/symbol pages without touching it.
    if (!m_started)
        m_symbolsMode = numericOnly;
    emit numericOnlyChanged();
    emit pageChanged();
}

void VirtualKeyboardController::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    // A keyboard that starts as a pad has the symbols flag set, so turning numericOnly off later
    // shows the symbols page first.
    m_symbolsMode = m_numericOnly;
    emit pageChanged();
}

QVariantList VirtualKeyboardController::rows() const
{
    if (m_numericOnly)
        return toVariant(numericRows());
    return toVariant(m_symbolsMode ? symbolRows() : letterRows());
}

// On the letter page the weights of each row add up to 100: ten keys of 10, then 5 + 90 + 5, 15 +
// 70 + 15, and 20 + 15 + 45 + 20.
QVariantList VirtualKeyboardController::layout() const
{
    auto key = [](const QString &code, const QString &label, int weight, const char *kind, const char *icon = "") {
        return QVariant(QVariantMap{{QStringLiteral("key"), code}, {QStringLiteral("label"), label},
            {QStringLiteral("weight"), weight}, {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)}});
    };
    QVariantList out;
    if (m_numericOnly) {
        for (const QStringList &row : numericRows()) {
            QVariantList keys;
            for (const QString &k : row)
                keys.append(k == kBackspace ? key(k, QString(), 1, "action", "backspace") : key(k, k, 1, "char"));
            // Wrapped in a QVariant to stay one nested row; appending the bare list would join its
            // keys onto out.
            out.append(QVariant(keys));
        }
        return out;
    }
    const QList<QStringList> &page = m_symbolsMode ? symbolRows() : letterRows();
    auto chars = [&](const QStringList &row) {
        QVariantList keys;
        for (const QString &k : row)
            keys.append(key(k, keyLabel(k), 10, "char"));
        return keys;
    };
    const QVariant spacer = key(QString(), QString(), 5, "spacer");
    out.append(QVariant(chars(page[0])));
    out.append(QVariant(QVariantList{spacer} + chars(page[1]) + QVariantList{spacer}));
    // The symbols page has kMoreSymbols where shift would be, so shift can't be tapped there but
    // keeps its state.
    const QVariant third = m_symbolsMode ? key(kMoreSymbols, QStringLiteral("#+="), 15, "action")
                                         : m_shiftOn ? key(kShift, QString(), 15, "shiftOn", "capslock")
                                                     : key(kShift, QString(), 15, "shift", "shift");
    out.append(QVariant(QVariantList{third} + chars(page[2]) + QVariantList{key(kBackspace, QString(), 15, "action", "backspace")}));
    out.append(QVariant(QVariantList{
        key(kSwitchPage, m_symbolsMode ? QStringLiteral("ABC") : QStringLiteral("123"), 20, "action"),
        key(kGlobe, QString(), 15, "action", "globe"),
        key(kSpace, QStringLiteral("space"), 45, "space"),
        key(kReturn, QStringLiteral("return"), 20, "action"),
    }));
    return out;
}

void VirtualKeyboardController::setScreenHeight(double height)
{
    if (qFuzzyCompare(m_screenHeight, height))
        return;
    m_screenHeight = height;
    emit sizesChanged();
}

// Changes the label alone; the key's code stays lower case and pressKey() applies shift itself.
QString VirtualKeyboardController::keyLabel(const QString &key) const
{
    if (m_shiftOn && !m_symbolsMode && !m_numericOnly)
        return key.toUpper();
    return key;
}

// Special codes are tested first, and a code that matches none of them is inserted as text.
// Backspace comes ahead of the pad branch because it works there too.
void VirtualKeyboardController::pressKey(const QString &key)
{
    if (key.isEmpty())
        return;
    if (key == kBackspace) {
        backspace();
        return;
    }
    if (key == kMoreSymbols || key == kGlobe)
        return;
    if (m_numericOnly) {
        // The pad has digits, "." and backspace only.
        if (key == kSpace || key == kReturn || key == kShift || key == kSwitchPage)
            return;
        insertText(key);
        return;
    }
    if (key == kSpace) {
        insertText(QStringLiteral(" "));
    } else if (key == kReturn) {
        emit returnPressed();
    } else if (key == kShift) {
        m_shiftOn = !m_shiftOn;
        emit pageChanged();
    } else if (key == kSwitchPage) {
        m_symbolsMode = !m_symbolsMode;
        emit pageChanged();
    } else {
        // Shift stays on until tapped again and applies on either page (signs are unchanged).
        insertText(m_shiftOn ? key.toUpper() : key);
    }
}

// Appends at the end wherever the caret was: "ab" with the caret at 1 and "c" becomes "abc" with
// the caret at 3.
void VirtualKeyboardController::insertText(const QString &text)
{
    if (!m_controller)
        return;
    const QString next = m_controller->text() + text;
    m_controller->setValue(next, int(next.size()));
}

// Removes from the end of the text, not at the caret. "a" plus a character stored as a surrogate
// pair has size 3; cut is 2 and "a" remains.
void VirtualKeyboardController::backspace()
{
    if (!m_controller || m_controller->text().isEmpty())
        return;
    QString next = m_controller->text();
    // A character outside the basic plane is two UTF-16 units: remove it whole.
    int cut = 1;
    if (next.size() >= 2 && next.at(next.size() - 1).isLowSurrogate() && next.at(next.size() - 2).isHighSurrogate())
        cut = 2;
    next.chop(cut);
    m_controller->setValue(next, int(next.size()));
}

} // namespace kelvo
