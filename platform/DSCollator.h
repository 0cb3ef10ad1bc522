#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

// Text order of a locale (ICU collation at its default strength). Comparing
// changes nothing, so one collator may serve several threads at once.
class DSCollator {
public:
    explicit DSCollator(const std::string &localeIdentifier);
    ~DSCollator();
    DSCollator(const DSCollator &) = delete;
    DSCollator &operator=(const DSCollator &) = delete;

    // The collator of the current locale, made again when that changes.
    static std::shared_ptr<const DSCollator> currentCollator();

    const std::string &localeIdentifier() const { return locale_; }
    // -1, 0 or 1 for UTF-8 texts; texts that are equal by collation but
    // not byte for byte are ordered by their bytes, so that the order is
    // total.
    int compare(std::string_view a, std::string_view b) const;

private:
    std::string locale_;
    std::unique_ptr<icu::Collator> collator_;
};
