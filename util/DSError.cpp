#include "DSError.h"

#include <utility>

DSError ds_make_error(int64_t code, std::string message)
{
    DSError error;
    error.code = code;
    error.message = std::move(message);
    return error;
}

void ds_set_error(DSError *error, int64_t code, std::string message)
{
    if (error)
        *error = ds_make_error(code, std::move(message));
}
