#pragma once

// Functions that a C library calls back are wrapped so that no exception
// crosses the library's frames: what the function throws is logged and the
// library is given its own failure value instead.
//
//     readstat_set_value_handler(parser, ds_c_callback<value_handler, READSTAT_HANDLER_ABORT>);
//
// The failure value is converted to the function's return type; a function
// returning void has nothing to return and takes the failure value 0.

#include <cstdio>
#include <exception>
#include <type_traits>

#include <string>

// Logs what a callback threw and keeps it as this thread's callback failure.
void ds_log_callback_failure(const char *what);
// What the last guarded callback of this thread threw since the failure was
// cleared; empty when none threw. A library that hears only "stop" from its
// callbacks is asked here whether the stop was a failure.
const std::string &ds_callback_failure();
void ds_clear_callback_failure();

template <auto Function, auto Failed, typename Signature> struct DSCallbackGuard;

template <auto Function, auto Failed, typename R, typename... Args>
struct DSCallbackGuard<Function, Failed, R (*)(Args...)> {
    static R call(Args... args) noexcept
    {
        try {
            return Function(args...);
        } catch (const std::exception &e) {
            ds_log_callback_failure(e.what());
        } catch (...) {
            ds_log_callback_failure("something that is not an exception");
        }
        if constexpr (!std::is_void_v<R>)
            return static_cast<R>(Failed);
    }
};

template <auto Function, auto Failed>
inline constexpr auto ds_c_callback = &DSCallbackGuard<Function, Failed, decltype(Function)>::call;
