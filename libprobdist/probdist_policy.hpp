// The one Boost.Math error policy of the library and the helpers that keep
// errors on the C side of the interface.
#pragma once

#include <cerrno>
#include <limits>

#include <boost/math/policies/policy.hpp>

namespace probdist {

namespace bmp = boost::math::policies;

// Domain and pole errors: EDOM and NaN. Evaluation errors (a series or root
// finder that did not converge): EDOM and the best value reached. Overflow
// gives an infinity without touching errno. Doubles stay doubles inside.
using Policy = bmp::policy<
    bmp::domain_error<bmp::errno_on_error>,
    bmp::pole_error<bmp::errno_on_error>,
    bmp::overflow_error<bmp::ignore_error>,
    bmp::evaluation_error<bmp::errno_on_error>,
    bmp::underflow_error<bmp::ignore_error>,
    bmp::denorm_error<bmp::ignore_error>,
    bmp::rounding_error<bmp::errno_on_error>,
    bmp::indeterminate_result_error<bmp::ignore_error>,
    bmp::promote_float<false>,
    bmp::promote_double<false>>;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// What the error policy answers for an argument outside a distribution's
// domain.
inline double domain_error()
{
    errno = EDOM;
    return not_a_number;
}

// Runs a computation so that nothing thrown (the policy throws nothing, but
// an allocation inside Boost could) crosses the C interface. The C library
// reports underflow in exp, erfc and pow with ERANGE; underflow is no error
// here, so an ERANGE that the computation raised is taken back.
template <class F>
inline double guarded(F &&f) noexcept
{
    const int saved = errno;
    double result;
    try {
        result = f();
    } catch (...) {
        return domain_error();
    }
    if (errno == ERANGE && saved != ERANGE)
        errno = saved;
    return result;
}

} // namespace probdist
