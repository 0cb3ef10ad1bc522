/*
 * Points three hooks of the services object at the column thumbnail functions, replacing whatever
 * they held before.
 */
#include "DSInstallPictures.h"

#include "DSColumnThumbnails.h"
#include "DSServices.h"

void ds_install_pictures(DSServices &services)
{
    services.columnHasImage = &ds_column_has_thumbnail;
    services.clearColumnImage = &ds_clear_column_thumbnail;
    services.columnImageGenerators = &ds_make_column_image_generators;
}
