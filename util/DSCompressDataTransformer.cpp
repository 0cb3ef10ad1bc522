#include "DSCompressDataTransformer.h"

#include "ds_compress.h"

std::optional<DSData> DSCompressDataTransformer::transformedValue(const std::optional<DSData> &value) const
{
    if (!value)
        return std::nullopt;
    return zlibDeflate(*value);
}

std::optional<DSData> DSCompressDataTransformer::reverseTransformedValue(const std::optional<DSData> &value) const
{
    if (!value)
        return std::nullopt;
    return zlibInflate(*value);
}
