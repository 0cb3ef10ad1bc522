// Writes the documents of model versions 1 to 8 that the migration test
// opens: tests/fixtures/migration/version-N.korvid.
//
//   build/bin/make_migration_fixtures tests/fixtures/migration
#include "migration_fixture_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (int version = 1; version <= 8; ++version) {
        const std::string package = std::string(argv[1]) + "/version-" + std::to_string(version) + ".korvid";
        std::error_code ec;
        // Clears what an earlier run left, so no stale file survives inside the package. The error
        // code is ignored.
        std::filesystem::remove_all(package, ec);
        DSError error;
        if (!ds_write_migration_fixture(version, package, &error)) {
            std::fprintf(stderr, "version %d: %s\n", version, error.message.c_str());
            // The first failure ends the run. Packages of lower versions stay on disk, and those
            // of higher versions are not touched.
            return 1;
        }
        std::printf("%s\n", package.c_str());
    }
    return 0;
}
