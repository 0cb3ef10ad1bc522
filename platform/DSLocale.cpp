#include "DSLocale.h"

#include <unicode/locid.h>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::string g_identifier;
std::atomic<uint64_t> g_generation{0};
} // namespace

std::string DSLocale::currentLocaleIdentifier()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_identifier.empty())
            return g_identifier;
    }
    return icu::Locale::getDefault().getName();
}

void DSLocale::setCurrentLocaleIdentifier(const std::string &identifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_identifier = identifier;
    g_generation.fetch_add(1);
}

uint64_t DSLocale::currentLocaleGeneration()
{
    return g_generation.load();
}
