/*
 * Holds the day range and current choice of the date picker and runs its sheet as a coroutine.
 * ask() checks the range, builds the state, hands it to the presenter and waits. The sheet changes
 * the choice through select(), and ask() returns it only for the pick button.
 */
#include "back_office/date_picker_state.h"

#include "back_office/back_office_format.h"
#include "core/presenter.h"

#include <QQmlEngine>

#include <memory>

namespace kelvo {

// Needs firstDay <= lastDay, as std::clamp is undefined otherwise; ask() checks this first. With a
// range of 1 to 10 March, an initial 15 March becomes the 10th.
DatePickerState::DatePickerState(QDate firstDay, QDate lastDay, QDate initialDay, QColor accent, QObject *parent)
    : QObject(parent),
      m_first(firstDay),
      m_last(lastDay),
      m_selected(std::clamp(initialDay, firstDay, lastDay)),
      m_accent(accent)
{
}

QString DatePickerState::selectedText() const
{
    return BackOffice::formatChipDate(m_selected);
}

bool DatePickerState::selectable(QDate day) const
{
    return day.isValid() && day >= m_first && day <= m_last;
}

bool DatePickerState::select(QDate day)
{
    if (!selectable(day))
        return false;
    // Choosing the current day again succeeds but emits nothing.
    if (day != m_selected) {
        m_selected = day;
        emit selectedDayChanged();
    }
    return true;
}

QCoro::Task<std::optional<QDate>> DatePickerState::ask(QDate firstDay, QDate lastDay, QDate initialDay, QColor accent)
{
    if (!firstDay.isValid() || !lastDay.isValid() || firstDay > lastDay)
        co_return std::nullopt;
    // Lives until the sheet has answered, whatever happens to the page meanwhile.
    auto state = std::make_shared<DatePickerState>(firstDay, lastDay, initialDay, accent);
    // The shared pointer owns the state, so the QML engine must not garbage-collect it.
    QQmlEngine::setObjectOwnership(state.get(), QQmlEngine::CppOwnership);
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kView;
    request.state = state.get();
    request.tag = QStringLiteral("date-picker");
    const int answer = co_await Presenter::instance()->ask(request);
    if (answer != kPickButton)
        co_return std::nullopt;
    co_return state->selectedDay();
}

} // namespace kelvo
