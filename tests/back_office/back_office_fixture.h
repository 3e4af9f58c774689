// What the back office flow tests share: the screen fixture (app shell, fake backend, enrolled
// session) plus a presenter that answers the date picker, and small helpers to read requests.
#pragma once

#include "back_office/date_picker_state.h"
#include "back_office/reports_state.h"
#include "support/screen_fixture.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <functional>

namespace kelvo::test {

// The query of a request as "key=value&..." in the order sent (values decoded).
inline QString queryText(const FakeRequest &request)
{
    QStringList parts;
    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
        parts.append(item.first + QLatin1Char('=') + item.second);
    return parts.join(QLatin1Char('&'));
}

// n records {"id": first + i, ...} under key, with an answer envelope.
inline QJsonObject records(const char *key, int n, int first = 1)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), first + i},
                                {QStringLiteral("order_number"), QStringLiteral("N%1").arg(first + i)},
                                {QStringLiteral("order_date"), QStringLiteral("2024-03-05")}});
    return QJsonObject{{QString::fromLatin1(key), list}};
}

class BackOfficeFixture : public ScreenFixture
{
public:
    void init()
    {
        ScreenFixture::init();
        ReportsState::resetCacheForTests();
        pickedDays.clear();
        pickerRanges.clear();
        dialogAnswers.clear();
        // The date picker answers with the next picked day (nothing left: cancelled); dialogs take
        // the next answer given (none: dismissed).
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            if (request.view == DatePickerState::kView) {
                auto *picker = qobject_cast<DatePickerState *>(request.state.data());
                pickerRanges.append({picker->firstDay(), picker->lastDay(), picker->selectedDay()});
                const bool pick = !pickedDays.isEmpty() && picker->select(pickedDays.takeFirst());
                QTimer::singleShot(0, [id, pick] { Presenter::instance()->answer(id, pick ? 0 : -1); });
            } else if (request.kind == PresenterRequest::Kind::Dialog) {
                const int answer = dialogAnswers.isEmpty() ? -1 : dialogAnswers.takeFirst();
                QTimer::singleShot(0, [id, answer] { Presenter::instance()->answer(id, answer); });
            }
        });
    }

    struct Range {
        QDate first;
        QDate last;
        QDate initial;
    };
    QList<QDate> pickedDays;
    QList<Range> pickerRanges;
    QList<int> dialogAnswers;

    template <typename State>
    State *push(Route route)
    {
        nav->push(route);
        return qobject_cast<State *>(nav->top()->state.data());
    }

    QStringList snackTexts() const
    {
        QStringList texts;
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.kind == PresenterRequest::Kind::SnackBar)
                texts.append(r.message);
        }
        return texts;
    }
};

} // namespace kelvo::test
