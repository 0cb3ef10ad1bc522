#include "DSFilterWiring.h"

#include "DSDerivedServices.h"

void ds_install_filter_wiring(DSServices &)
{
    ds_install_derived_services();
}
