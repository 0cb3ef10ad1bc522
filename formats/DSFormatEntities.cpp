#include "DSFormatEntities.h"

#include "DSDateFormatter.h"
#include "DSNumberFormatter.h"
#include "DSTextFormatter.h"
#include "DSTimeOfDayFormatter.h"
#include "store/DSManagedObjectModel.h"

void ds_add_format_entities(DSManagedObjectModel &model)
{
    using T = DSAttributeType;
    auto integer = [](int64_t v) { return DSValue::integer(v); };
    auto boolean = [](bool v) { return DSValue::boolean(v); };

    // A decimal format that shows up to two fraction digits: whole numbers
    // show none, and a column filled from text raises the maximum to the
    // decimals it read.
    DSEntityDescription *number = model.addEntity("DSNumberFormatter");
    number->addAttribute("number_style", T::Integer16, integer(1));
    number->addAttribute("show_grouping_separator", T::Boolean, boolean(false));
    number->addAttribute("show_fractional_digits", T::Boolean, boolean(true));
    number->addAttribute("apply_minimum_fractional_digits", T::Boolean, boolean(false));
    number->addAttribute("minimum_fractional_digits", T::Integer16, integer(0));
    number->addAttribute("maximum_fractional_digits", T::Integer16, integer(2));
    // Days, hours, minutes and seconds.
    number->addAttribute("duration_allowed_units", T::Integer32, integer(240));
    number->addAttribute("duration_units_style", T::Integer16, integer(0));
    number->addAttribute("byte_count_style", T::Integer16, integer(0));

    DSEntityDescription *date = model.addEntity("DSDateFormatter");
    date->addAttribute("date_style", T::Integer16, integer(100));
    date->addAttribute("zero_pad_date", T::Boolean, boolean(false));

    DSEntityDescription *timeOfDay = model.addEntity("DSTimeOfDayFormatter");
    timeOfDay->addAttribute("show_seconds", T::Boolean, boolean(true));

    DSEntityDescription *text = model.addEntity("DSTextFormatter");
    text->addAttribute("apply_case_transformation", T::Boolean, boolean(false));
    text->addAttribute("case_transformation", T::Integer16, integer(0));
    text->addAttribute("apply_word_limit", T::Boolean, boolean(false));
    text->addAttribute("word_limit", T::Integer32, integer(5));
    text->addAttribute("apply_character_limit", T::Boolean, boolean(false));
    text->addAttribute("character_limit", T::Integer32, integer(30));
    text->addAttribute("add_ellipses", T::Boolean, boolean(true));

    ds_register_managed_object_class<DSNumberFormatter>("DSNumberFormatter");
    ds_register_managed_object_class<DSDateFormatter>("DSDateFormatter");
    ds_register_managed_object_class<DSTimeOfDayFormatter>("DSTimeOfDayFormatter");
    ds_register_managed_object_class<DSTextFormatter>("DSTextFormatter");
}
