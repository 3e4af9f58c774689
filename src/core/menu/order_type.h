#pragma once

namespace kelvo {

// The order types as the backend numbers them. The number travels in menu requests, cache keys
// and routes, so the enumerators convert to int where an API takes the code.
namespace OrderType {
enum Code : int {
    Takeaway = 1,
    EatIn = 2,
    Delivery = 3,
};
} // namespace OrderType

} // namespace kelvo
