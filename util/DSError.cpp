#include "DSError.h"

#include <utility>

DSError ds_make_error(const char *domain, int64_t code, std::string message)
{
    DSError error;
    error.code = code;
    error.message = std::move(message);
    error.domain = domain;
    return error;
}

DSError ds_make_error(int64_t code, std::string message)
{
    return ds_make_error(DSError::kGeneralDomain, code, std::move(message));
}

DSError ds_make_posix_error(int errnum, std::string message)
{
    return ds_make_error(DSError::kPOSIXDomain, errnum, std::move(message));
}

void ds_set_error(DSError *error, int64_t code, std::string message)
{
    if (error)
        *error = ds_make_error(code, std::move(message));
}

void ds_set_error(DSError *error, const DSError &made)
{
    if (error)
        *error = made;
}

bool ds_error_is_posix(const DSError &error, int errnum)
{
    return error.code == errnum && error.domain == DSError::kPOSIXDomain;
}
