#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace kelvo {

// The text of one input field and its caret, owned by the screen that shows the field. The
// on-screen keyboard edits it; the field's view shows it (and may write to it when the field also
// takes ordinary key input):
//
//     TextField {
//         text: screenState.searchText.text
//         onTextEdited: screenState.searchText.text = text
//     }
//     VirtualKeyboard { controller: screenState.searchText }
//
// Every change of the value (text or caret) notifies once through valueChanged.
class TextController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY valueChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY valueChanged)
    Q_PROPERTY(int length READ length NOTIFY valueChanged)

public:
    explicit TextController(QObject *parent = nullptr);

    QString text() const { return m_text; }
    int cursorPosition() const { return m_cursor; }
    int length() const { return int(m_text.size()); }

    // Replaces the text and puts the caret at its end.
    void setText(const QString &text);
    void setCursorPosition(int position);
    // Replaces text and caret in one change (one notification). The caret is kept within the text.
    void setValue(const QString &text, int cursorPosition);
    Q_INVOKABLE void clear() { setText(QString()); }

signals:
    void valueChanged();

private:
    QString m_text;
    int m_cursor = 0;
};

} // namespace kelvo
