#include "DSColumnImageGenerator.h"

#include "DSServices.h"

bool DSColumnImageGenerator::columnHasImage(DSColumn *column)
{
    const auto &has_image = DSServices::shared().columnHasImage;
    return has_image && has_image(column);
}

void DSColumnImageGenerator::clearImage(DSColumn *column)
{
    if (const auto &clear = DSServices::shared().clearColumnImage)
        clear(column);
}

std::vector<std::shared_ptr<DSColumnImageGenerator>> DSColumnImageGenerator::standardGenerators()
{
    const auto &generators = DSServices::shared().columnImageGenerators;
    return generators ? generators() : std::vector<std::shared_ptr<DSColumnImageGenerator>>{};
}
