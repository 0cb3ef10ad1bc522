#pragma once

#include <memory>
#include <vector>

class DSColumn;
class DSColumnImageGenerator;

// Whether the column has its picture, and dropping it: the pictures
// subsystem keeps the picture on the column. Through DSServices; none
// without the pictures subsystem.
bool ds_column_has_image(DSColumn *column);
void ds_clear_column_image(DSColumn *column);
std::vector<std::shared_ptr<DSColumnImageGenerator>> ds_standard_column_image_generators();
