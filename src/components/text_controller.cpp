/*
 * Funnels every edit of text or caret through setValue(), which clamps the caret first and signals
 * just when something differs.
 */
#include "components/text_controller.h"

#include <algorithm>

namespace kelvo {

TextController::TextController(QObject *parent)
    : QObject(parent)
{
}

void TextController::setText(const QString &text)
{
    setValue(text, int(text.size()));
}

void TextController::setCursorPosition(int position)
{
    setValue(m_text, position);
}

void TextController::setValue(const QString &text, int cursorPosition)
{
    const int cursor = std::clamp(cursorPosition, 0, int(text.size()));
    // Compared after clamping: with "abc" and the caret at 3, asking for 9 changes nothing.
    if (text == m_text && cursor == m_cursor)
        return;
    m_text = text;
    m_cursor = cursor;
    emit valueChanged();
}

} // namespace kelvo
