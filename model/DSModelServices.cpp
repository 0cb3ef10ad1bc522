#include "DSModelServices.h"

DSModelServices &DSModelServices::shared()
{
    static DSModelServices services;
    return services;
}
