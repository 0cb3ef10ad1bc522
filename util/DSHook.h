#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// A function that a lower layer calls and a higher layer supplies. Each hook
// is a member of a services object (DSModelServices in model/, DSServices in
// document/) with one owner that installs it, and only ds_install_subsystems()
// (app/) runs the owners. A caller that can do without the hook (its
// subsystem may be absent from the program) asks first with `if (hook)`;
// calling one that nobody installed is a fault: it aborts in debug builds and
// under KORVID_STRICT_HOOKS (every test), and is logged once otherwise, the
// call giving a value-initialised result.
void ds_hook_missing(const char *name);

template <typename Signature>
class DSHook;

template <typename R, typename... Args>
class DSHook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    explicit DSHook(const char *name) : name_(name) {}
    DSHook(const DSHook &) = default;
    DSHook &operator=(const DSHook &) = default;

    template <typename F, typename = std::enable_if_t<std::is_constructible_v<Function, F> &&
                                                      !std::is_same_v<std::decay_t<F>, DSHook>>>
    DSHook &operator=(F &&function)
    {
        function_ = Function(std::forward<F>(function));
        return *this;
    }

    explicit operator bool() const { return bool(function_); }
    const char *name() const { return name_; }
    void reset() { function_ = nullptr; }

    R operator()(Args... args) const
    {
        if (!function_) {
            ds_hook_missing(name_);
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R();
        }
        return function_(std::forward<Args>(args)...);
    }

private:
    const char *name_;
    Function function_;
};
