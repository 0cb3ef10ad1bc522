#pragma once

#include "DSError.h"

#include <memory>
#include <string>

// Marks a document package as open for editing by this process, so that
// another process that opens it learns so and can open it read-only. The
// mark is an exclusive flock(2) on the package folder: it goes with the
// process, however that ends, so a crash leaves no stale lock. Documents of
// one process share their package's mark (the document controller keeps a
// package to one window); the mark lasts while any of them holds it.
//
//   DSPackageLock lock;
//   if (!lock.acquire(package, &error)) ...    // DSDocumentError::InUse
class DSPackageLock {
public:
    DSPackageLock();
    ~DSPackageLock();
    DSPackageLock(const DSPackageLock &) = delete;
    DSPackageLock &operator=(const DSPackageLock &) = delete;
    DSPackageLock(DSPackageLock &&) = default;
    DSPackageLock &operator=(DSPackageLock &&) = default;

    // Holds the package's mark (releasing any other held), or fails with
    // DSDocumentError::InUse when another process holds it, or with
    // DSDocumentError::PackageUnwritable when the folder cannot be opened.
    [[nodiscard]] bool acquire(const std::string &package, DSError *error);
    void release();
    bool holds() const { return static_cast<bool>(held_); }

    struct Mark;

private:
    std::shared_ptr<Mark> held_;
};
