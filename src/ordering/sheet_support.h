#pragma once

// What the ordering sheets share: money texts, the "Selection Required" sheet, the meal question
// and the short notices they raise through the presenter.

#include <QColor>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {
struct PresenterRequest;
}

namespace kelvo::sheets {

// Calls attach with the id of the next request the presenter opens, before anyone (a responder
// in a test) can answer it: a sheet's state learns its request id this way before it is asked.
void attachToNextRequest(QObject *state, const std::function<void(int)> &attach);

// The currency symbol of the configuration followed by the amount with two decimals: "£3.50".
QString gbp(double amount);
// The surcharge form: "+£0.50".
QString gbpPlus(double amount);

inline const QString kSelectionRequiredView = QStringLiteral("SelectionRequiredSheet");
inline const QString kSelectionRequiredTag = QStringLiteral("selection-required");
inline const QString kSelectionRequiredTitle = QStringLiteral("Selection Required");
// Shows the "Selection Required" sheet with the message over whatever sheet is open; "OK" closes
// only that sheet. Does not wait for it.
void showSelectionRequired(const QString &message);

inline const QString kMealQuestionView = QStringLiteral("MealQuestionSheet");
inline const QString kMealQuestionTag = QStringLiteral("meal-question");
inline const QString kMealQuestionText = QStringLiteral("This item might have sides, drinks or choose options");
inline const QString kWithoutMealButton = QStringLiteral("Continue without a Meal");
inline const QString kMakeMealButton = QStringLiteral("Make a Meal");
// Presenter answers of the meal question.
inline constexpr int kWithoutMealAnswer = 0;
inline constexpr int kMakeMealAnswer = 1;
// The meal question: true for "Make a Meal", false for "Continue without a Meal", nothing when the
// sheet was closed another way.
QCoro::Task<std::optional<bool>> askMealQuestion();

// Takes every snack bar off the screen, so that a new one does not queue behind an old one.
void removeSnackBars();

inline constexpr int kMaxQuantitySnackBarMs = 2000;
// "Maximum quantity reached for <name>" on a dark background.
void showMaximumReached(const QString &name);

} // namespace kelvo::sheets
