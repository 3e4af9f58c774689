#pragma once

#include "fakes/fake_backend.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace kelvo {

// The backend's two cart calls as a fake, shared by the tests and the demo backend.
//
// "menu/verify-coupon": POST {"code"} answers the coupon record whose "coupon_code" equals the
// code (letter case and surrounding blanks ignored). A coupon with a rejection (an expired one,
// say) answers 422 with that message; an unknown or empty code answers 404 with
// kFakeUnknownCouponText.
//
// "menu/check-availability": POST {"item_ids": [ids]} with the query "order_type" answers one
// {"id", "is_available"} per requested id, in the order asked (an id asked twice is answered
// twice). A body without an "item_ids" array, or a missing or unknown order type, answers 422.
struct FakeCoupon
{
    QJsonObject record;
    QString rejection;
};

inline constexpr const char *kFakeVerifyCouponPath = "menu/verify-coupon";
inline constexpr const char *kFakeAvailabilityPath = "menu/check-availability";
inline constexpr const char *kFakeUnknownCouponText = "Invalid coupon code.";

using FakeAvailability = std::function<bool(qint64 id, int orderType)>;

FakeAnswer verifyCouponAnswer(const QList<FakeCoupon> &coupons, const FakeRequest &request);
FakeAnswer availabilityAnswer(const FakeAvailability &isAvailable, const FakeRequest &request);

void installCoupons(FakeBackend &backend, const QList<FakeCoupon> &coupons);
// Every id is available except the given ones.
void installAvailability(FakeBackend &backend, const QSet<qint64> &unavailableIds);

} // namespace kelvo
