#pragma once

#include "DSError.h"
#include "DSPropertyList.h"

#include <optional>
#include <string>
#include <string_view>

// JSON text to and from property lists. JSON has no data or non-finite
// numbers, so they travel as one-member objects: {"$data": "<base64>"} and
// {"$double": "nan" | "inf" | "-inf"}. A double is always written with a
// fraction or an exponent so that it reads back as a double.
class DSJSONSerialization {
public:
    static std::string dataWithJSONObject(const DSPropertyList &object, bool pretty = false);
    // Null with the error filled for text that is not one JSON value.
    static std::optional<DSPropertyList> JSONObjectWithData(std::string_view text, DSError *error);
};
