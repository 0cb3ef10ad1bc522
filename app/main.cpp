#include "DSApplicationMain.h"

#include <cstdlib>
#include <ctime>
#include <sys/random.h>

int main(int argc, char **argv)
{
    // The C library's generator is seeded from the system's random source.
    unsigned seed = 0;
    if (getentropy(&seed, sizeof seed) != 0)
        seed = static_cast<unsigned>(std::time(nullptr));
    std::srand(seed);
    srandom(seed);
    return ds_application_main(argc, argv);
}
