#pragma once

#include "components/text_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>

namespace kelvo {

// The editing logic and page state of the on-screen keyboard (VirtualKeyboard.qml). It edits the
// TextController handed to it and holds no focus: keys always append at the end of the text
// (the field's caret and selection are ignored) and backspace removes only the last character.
//
// One controller lives as long as one keyboard view: a keyboard shown again starts afresh (first
// page, shift off). The symbol page flag starts from numericOnly when the view is built.
class VirtualKeyboardController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kelvo::TextController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool numericOnly READ numericOnly WRITE setNumericOnly NOTIFY numericOnlyChanged)
    Q_PROPERTY(bool symbolsMode READ symbolsMode NOTIFY pageChanged)
    Q_PROPERTY(bool shiftOn READ shiftOn NOTIFY pageChanged)
    // The rows of the page on show (letters, symbols or the numeric pad), each a list of key
    // texts; the view adds the action keys around them.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY pageChanged)
    // The keys of the page on show as the view lays them out: rows of {"key", "label", "icon",
    // "weight", "kind"}; kind is "char", "action", "space", "shift", "shiftOn" or "spacer", icon
    // names an Icon drawn instead of the label, and weight is the key's share of its row.
    Q_PROPERTY(QVariantList layout READ layout NOTIFY pageChanged)
    // Sizes from the screen height.
    Q_PROPERTY(double screenHeight READ screenHeight WRITE setScreenHeight NOTIFY sizesChanged)
    Q_PROPERTY(double keyHeight READ keyHeight NOTIFY sizesChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY sizesChanged)

public:
    // Key codes besides the characters.
    static inline const QString kBackspace = QStringLiteral("BACKSPACE");
    static inline const QString kSpace = QStringLiteral("SPACE");
    static inline const QString kReturn = QStringLiteral("RETURN");
    static inline const QString kShift = QStringLiteral("SHIFT");
    static inline const QString kSwitchPage = QStringLiteral("SWITCH_PAGE"); // "123" / "ABC"
    static inline const QString kMoreSymbols = QStringLiteral("MORE_SYMBOLS"); // "#+=", inert
    static inline const QString kGlobe = QStringLiteral("GLOBE"); // inert

    static constexpr double kKeyHeightFactor = 0.055;
    static constexpr double kKeyHeightMin = 32;
    static constexpr double kKeyHeightMax = 56;
    static constexpr double kFontFactor = 0.45;
    static constexpr double kFontMin = 14;
    static constexpr double kFontMax = 24;

    static const QList<QStringList> &letterRows();
    static const QList<QStringList> &symbolRows();
    static const QList<QStringList> &numericRows(); // the last row ends with the backspace key

    static double keyHeightFor(double screenHeight);
    static double fontSizeFor(double screenHeight);

    explicit VirtualKeyboardController(QObject *parent = nullptr);
    // For C++ users and tests: a keyboard that has started (as a built view would be).
    VirtualKeyboardController(TextController *controller, bool numericOnly, QObject *parent = nullptr);

    TextController *controller() const { return m_controller; }
    void setController(TextController *controller);
    bool numericOnly() const { return m_numericOnly; }
    void setNumericOnly(bool numericOnly);
    bool symbolsMode() const { return m_symbolsMode; }
    bool shiftOn() const { return m_shiftOn; }
    QVariantList rows() const;
    QVariantList layout() const;

    double screenHeight() const { return m_screenHeight; }
    void setScreenHeight(double height);
    double keyHeight() const { return keyHeightFor(m_screenHeight); }
    double fontSize() const { return fontSizeFor(m_screenHeight); }

    // A tap on a key: its text for character keys, else one of the codes above. Keys that the
    // page on show does not have (return, space, shift and page keys on the numeric pad) do
    // nothing.
    Q_INVOKABLE void pressKey(const QString &key);
    // What a character key shows: upper case while shift is on and the letter page is shown.
    Q_INVOKABLE QString keyLabel(const QString &key) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void numericOnlyChanged();
    void pageChanged();
    void sizesChanged();
    // The return key was pressed (the letter and symbol pages only).
    void returnPressed();

private:
    void insertText(const QString &text);
    void backspace();

    QPointer<TextController> m_controller;
    bool m_numericOnly = false;
    bool m_started = false;
    bool m_symbolsMode = false;
    bool m_shiftOn = false;
    double m_screenHeight = 960;
};

} // namespace kelvo
