#pragma once

#include <QColor>
#include <QDate>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The date picker of the back office lists (view DatePickerSheet.qml, a month grid in a light
// scheme whose primary colour is the brand colour), shown through the presenter. Only days from
// firstDay to lastDay can be chosen.
class DatePickerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened with ask()")
    Q_PROPERTY(QDate firstDay READ firstDay CONSTANT)
    Q_PROPERTY(QDate lastDay READ lastDay CONSTANT)
    Q_PROPERTY(QDate selectedDay READ selectedDay WRITE select NOTIFY selectedDayChanged)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    // Months as year * 12 + month - 1, for the month navigation.
    Q_PROPERTY(int firstMonthIndex READ firstMonthIndex CONSTANT)
    Q_PROPERTY(int lastMonthIndex READ lastMonthIndex CONSTANT)
    Q_PROPERTY(int selectedMonthIndex READ selectedMonthIndex NOTIFY selectedDayChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedDayChanged)

public:
    static inline const QString kView = QStringLiteral("DatePickerSheet");
    static constexpr int kPickButton = 0;

    DatePickerState(QDate firstDay, QDate lastDay, QDate initialDay, QColor accent, QObject *parent = nullptr);

    QDate firstDay() const { return m_first; }
    QDate lastDay() const { return m_last; }
    QDate selectedDay() const { return m_selected; }
    QColor accent() const { return m_accent; }
    int firstMonthIndex() const { return m_first.year() * 12 + m_first.month() - 1; }
    int lastMonthIndex() const { return m_last.year() * 12 + m_last.month() - 1; }
    int selectedMonthIndex() const { return m_selected.year() * 12 + m_selected.month() - 1; }
    QString selectedText() const;
    Q_INVOKABLE bool isSelected(QDate day) const { return day == m_selected; }
    // Days outside the range are refused.
    Q_INVOKABLE bool select(QDate day);
    Q_INVOKABLE bool selectable(QDate day) const;

    // Shows the picker and gives the day picked, or nothing when it was cancelled. Nothing at once
    // when the range holds no day.
    static QCoro::Task<std::optional<QDate>> ask(QDate firstDay, QDate lastDay, QDate initialDay, QColor accent);

signals:
    void selectedDayChanged();

private:
    QDate m_first;
    QDate m_last;
    QDate m_selected;
    QColor m_accent;
};

} // namespace kelvo
