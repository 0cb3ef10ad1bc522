#include "DSApplicationMain.h"

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return ds_application_main(argc, argv);
}
