#include "ds_column_storage.h"

#include <atomic>

#include "ds_compress.h"

namespace {

std::optional<DSData> default_deflate(std::span<const uint8_t> bytes, DSError *error)
{
    return zlibDeflate(bytes, error);
}

std::atomic<DSColumnDeflate> g_deflate{default_deflate};

} // namespace

void ds_set_column_deflate(DSColumnDeflate deflate)
{
    g_deflate.store(deflate ? deflate : default_deflate);
}

std::optional<DSData> ds_column_deflate(std::span<const uint8_t> bytes, DSError *error)
{
    return g_deflate.load()(bytes, error);
}

DSData ds_column_inflate(const DSValue &stored)
{
    const DSData &compressed = stored.dataValue();
    if (compressed.empty())
        return DSData();
    std::optional<DSData> raw = zlibInflate(compressed.span());
    return raw ? std::move(*raw) : DSData();
}
