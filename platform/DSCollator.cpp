#include "DSCollator.h"

#include "DSLocale.h"

#include <unicode/coll.h>

#include <cstring>
#include <mutex>

DSCollator::DSCollator(const std::string &localeIdentifier) : locale_(localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status))
        collator_.reset();
}

DSCollator::~DSCollator() = default;

std::shared_ptr<const DSCollator> DSCollator::currentCollator()
{
    static std::mutex mutex;
    static std::shared_ptr<const DSCollator> current;
    static uint64_t generation = 0;
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t now = DSLocale::currentLocaleGeneration();
    if (!current || generation != now) {
        current = std::make_shared<const DSCollator>(DSLocale::currentLocaleIdentifier());
        generation = now;
    }
    return current;
}

int DSCollator::compare(std::string_view a, std::string_view b) const
{
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult r = collator_->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                    icu::StringPiece(b.data(), int32_t(b.size())), status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
