#pragma once

class DSManagedObjectModel;

// Declares DSNumberFormatter, DSDateFormatter, DSTimeOfDayFormatter and
// DSTextFormatter in a model being built, with their default values, and
// registers their classes. The owners hold their formats by to-one
// relationships without inverse that delete the format with the owner.
void ds_add_format_entities(DSManagedObjectModel &model);
