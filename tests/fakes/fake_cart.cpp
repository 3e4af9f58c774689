/*
 * Answers coupon and availability checks from data the caller hands in. Each answer function works
 * out its reply from one request alone, and the install functions wrap them in POST handlers
 * holding their own copies of the data, so changing the caller's list afterwards does not affect
 * the routes.
 */
#include "fakes/fake_cart.h"

#include <QJsonArray>

namespace kelvo {

FakeAnswer verifyCouponAnswer(const QList<FakeCoupon> &coupons, const FakeRequest &request)
{
    const QString code = request.jsonObject().value(QStringLiteral("code")).toString().trimmed();
    if (!code.isEmpty()) {
        for (const FakeCoupon &coupon : coupons) {
            // Going through a variant lets a record hold its code as a number: 2024 becomes
            // "2024", where toString() on the JSON value would give an empty string.
            const QString known = coupon.record.value(QStringLiteral("coupon_code")).toVariant().toString().trimmed();
            if (known.compare(code, Qt::CaseInsensitive) != 0)
                continue;
            // The first record with the code decides; a later duplicate is not reached.
            if (!coupon.rejection.isEmpty())
                return FakeAnswer::failure(coupon.rejection, 422);
            return FakeAnswer::ok(coupon.record);
        }
    }
    return FakeAnswer::failure(QString::fromLatin1(kFakeUnknownCouponText), 404);
}

FakeAnswer availabilityAnswer(const FakeAvailability &isAvailable, const FakeRequest &request)
{
    bool ok = false;
    const int orderType = request.query.queryItemValue(QStringLiteral("order_type")).toInt(&ok);
    if (!ok || orderType < 1 || orderType > 3)
        return FakeAnswer::failure(QStringLiteral("The order type is not valid."), 422);
    const QJsonValue ids = request.jsonObject().value(QStringLiteral("item_ids"));
    if (!ids.isArray())
        return FakeAnswer::failure(QStringLiteral("The item ids are not valid."), 422);
    QJsonArray answer;
    for (const QJsonValue &id : ids.toArray()) {
        // One id of another type, such as "12" in quotes, refuses the whole request instead of
        // being skipped.
        if (!id.isDouble())
            return FakeAnswer::failure(QStringLiteral("The item ids are not valid."), 422);
        const qint64 value = qint64(id.toDouble());
        answer.append(QJsonObject{{QStringLiteral("id"), value},
                                  {QStringLiteral("is_available"), isAvailable(value, orderType)}});
    }
    return FakeAnswer::ok(answer);
}

void installCoupons(FakeBackend &backend, const QList<FakeCoupon> &coupons)
{
    backend.on("POST", QString::fromLatin1(kFakeVerifyCouponPath),
               [coupons](const FakeRequest &request) { return verifyCouponAnswer(coupons, request); });
}

void installAvailability(FakeBackend &backend, const QSet<qint64> &unavailableIds)
{
    // The order type is ignored: an id in the set is unavailable for all three.
    const FakeAvailability isAvailable = [unavailableIds](qint64 id, int) { return !unavailableIds.contains(id); };
    backend.on("POST", QString::fromLatin1(kFakeAvailabilityPath),
               [isAvailable](const FakeRequest &request) { return availabilityAnswer(isAvailable, request); });
}

} // namespace kelvo
