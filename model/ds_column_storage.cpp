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
    if (std::optional<std::span<const uint8_t>> bytes = ds_unpacked_bytes(compressed.span()))
        return DSData(*bytes);
    std::optional<DSData> raw = zlibInflate(compressed.span());
    return raw ? std::move(*raw) : DSData();
}

DSColumnBytes::DSColumnBytes(DSData block)
{
    if (block.empty())
        return;
    auto owned = std::make_shared<const DSData>(std::move(block));
    bytes_ = owned->span();
    owner_ = std::move(owned);
}

DSColumnBytes ds_column_expand(const DSValue &stored)
{
    DSColumnBytes out;
    std::shared_ptr<const DSData> block = stored.sharedData();
    if (!block || block->empty())
        return out;
    if (std::optional<std::span<const uint8_t>> bytes = ds_unpacked_bytes(block->span())) {
        out.bytes_ = *bytes;
        out.owner_ = std::move(block);
        return out;
    }
    std::optional<DSData> raw = zlibInflate(block->span());
    if (!raw || raw->empty())
        return out;
    auto owned = std::make_shared<const DSData>(std::move(*raw));
    out.bytes_ = owned->span();
    out.owner_ = std::move(owned);
    return out;
}

DSValue ds_column_unpacked_value(std::span<const uint8_t> bytes)
{
    return DSValue::data(ds_unpacked_buffer(bytes));
}
