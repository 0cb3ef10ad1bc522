#include "DSPackageLock.h"

#include "DSDocumentError.h"
#include "DSError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::string nameOf(const std::string &package)
{
    std::string trimmed = package;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return std::filesystem::path(trimmed).filename().string();
}

} // namespace

// One open description of the folder with its flock, shared by the
// documents of this process that hold the same package.
struct DSPackageLock::Mark {
    int fd = -1;
    Identity identity;
    ~Mark();
};

namespace {

std::mutex marks_lock;
std::map<Identity, std::weak_ptr<DSPackageLock::Mark>> &marks()
{
    static std::map<Identity, std::weak_ptr<DSPackageLock::Mark>> held;
    return held;
}

} // namespace

DSPackageLock::Mark::~Mark()
{
    std::lock_guard<std::mutex> guard(marks_lock);
    auto it = marks().find(identity);
    if (it != marks().end() && it->second.expired())
        marks().erase(it);
    ::close(fd); // releases the flock
}

DSPackageLock::DSPackageLock() = default;

DSPackageLock::~DSPackageLock() = default;

void DSPackageLock::release() { held_.reset(); }

bool DSPackageLock::acquire(const std::string &package, DSError *error)
{
    const int fd = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int why = errno;
        if (fd >= 0)
            ::close(fd);
        ds_set_error(error, DSDocumentError::PackageUnwritable,
                     "“" + nameOf(package) + "” could not be opened: " + std::strerror(why) + ".");
        return false;
    }
    const Identity identity{st.st_dev, st.st_ino};
    std::unique_lock<std::mutex> guard(marks_lock);
    if (std::shared_ptr<Mark> mark = marks()[identity].lock()) {
        guard.unlock();
        ::close(fd);
        held_ = std::move(mark); // drops a mark held before, outside the registry's lock
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            ds_set_error(error, DSDocumentError::InUse,
                         "“" + nameOf(package) + "” is open in another application.");
        else
            ds_set_error(error, DSDocumentError::PackageUnwritable,
                         "“" + nameOf(package) + "” could not be opened: " + std::strerror(why) + ".");
        return false;
    }
    auto mark = std::make_shared<Mark>();
    mark->fd = fd;
    mark->identity = identity;
    marks()[identity] = mark;
    guard.unlock();
    held_ = std::move(mark); // drops a mark held before, outside the registry's lock
    return true;
}
