#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

// The failure value handed back through a last `DSError *error` parameter
// (which may be null). The domain says which subsystem raised it and the code
// which failure it is, one of that subsystem's named codes; the message is the
// text shown to the user. Callers tell failures apart by domain and code
// (ds_error_is), never by the message.
struct DSError {
    int64_t code = 0;
    std::string message;
    std::string domain = kGeneralDomain;

    // Errors made with a bare number (ds_make_error(1, ...)) land here.
    static constexpr const char *kGeneralDomain = "NSCocoaErrorDomain";
    // Operating-system failures: the code is the errno value.
    static constexpr const char *kPOSIXDomain = "NSPOSIXErrorDomain";
};

// A subsystem's error codes are an enum class declared beside a function
//     constexpr const char *ds_error_domain(TheEnum) { return "..."; }
// found by argument-dependent lookup. Codes start at 1: code 0 means "no error".
template <typename Code>
concept DSErrorCode = std::is_enum_v<Code> && requires(Code code) {
    { ds_error_domain(code) } -> std::convertible_to<const char *>;
};

DSError ds_make_error(const char *domain, int64_t code, std::string message);

// An error in the general domain; kept for code that has no named code yet.
DSError ds_make_error(int64_t code, std::string message);

template <DSErrorCode Code>
DSError ds_make_error(Code code, std::string message)
{
    return ds_make_error(ds_error_domain(code), static_cast<int64_t>(code), std::move(message));
}

// The failure of a system call: errno as the code.
DSError ds_make_posix_error(int errnum, std::string message);

// Fills *error when the caller asked for one; a no-op for a null pointer.
void ds_set_error(DSError *error, int64_t code, std::string message);
void ds_set_error(DSError *error, const DSError &made);

template <DSErrorCode Code>
void ds_set_error(DSError *error, Code code, std::string message)
{
    if (error)
        *error = ds_make_error(code, std::move(message));
}

// Whether the error is this named failure (same domain and code).
template <DSErrorCode Code>
bool ds_error_is(const DSError &error, Code code)
{
    return error.code == static_cast<int64_t>(code) && error.domain == ds_error_domain(code);
}

// Whether the error is the system failure errnum.
bool ds_error_is_posix(const DSError &error, int errnum);
