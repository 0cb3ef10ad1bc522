#include "DSColumnImages.h"

#include "DSColumnImageGenerator.h"
#include "DSServices.h"

bool ds_column_has_image(DSColumn *column)
{
    const auto &has_image = DSServices::shared().columnHasImage;
    return has_image && has_image(column);
}

void ds_clear_column_image(DSColumn *column)
{
    if (const auto &clear = DSServices::shared().clearColumnImage)
        clear(column);
}

std::vector<std::shared_ptr<DSColumnImageGenerator>> ds_standard_column_image_generators()
{
    const auto &generators = DSServices::shared().columnImageGenerators;
    return generators ? generators() : std::vector<std::shared_ptr<DSColumnImageGenerator>>{};
}
