#include "DSTemporaryFiles.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex lock;
std::string directory;
std::set<std::string> own_files;

// The real path of the file's folder joined with its name, so "..", "."
// and symbolic links in the folder part cannot make another file look like
// one of ours.
std::string resolvedPath(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::string();
    char *real = realpath(folder.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string resolved = std::string(real) + "/" + name;
    std::free(real);
    return resolved;
}

std::string directoryLocked()
{
    if (!directory.empty())
        return directory;
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/korvid-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the directory with mode 0700.
    if (!mkdtemp(buffer.data()))
        return std::string();
    char *real = realpath(buffer.data(), nullptr);
    if (!real)
        return std::string();
    directory = real;
    std::free(real);
    return directory;
}

} // namespace

std::string ds_temporary_directory()
{
    std::lock_guard<std::mutex> guard(lock);
    return directoryLocked();
}

std::string ds_make_temporary_file(const std::string &suffix)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string folder = directoryLocked();
    if (folder.empty() || suffix.find('/') != std::string::npos)
        return std::string();
    std::string pattern = folder + "/download-XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), int(suffix.size()));
    if (fd < 0)
        return std::string();
    ::close(fd);
    std::string path(buffer.data());
    own_files.insert(path);
    return path;
}

bool ds_is_own_temporary_file(const std::string &path)
{
    std::lock_guard<std::mutex> guard(lock);
    if (directory.empty())
        return false;
    const std::string resolved = resolvedPath(path);
    if (resolved.empty() || resolved.compare(0, directory.size() + 1, directory + "/") != 0)
        return false;
    return own_files.count(resolved) != 0;
}

bool ds_remove_temporary_file(const std::string &path)
{
    if (!ds_is_own_temporary_file(path))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    const std::string resolved = resolvedPath(path);
    own_files.erase(resolved);
    return ::unlink(resolved.c_str()) == 0;
}

void ds_remove_temporary_directory()
{
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string &path : own_files)
        ::unlink(path.c_str());
    own_files.clear();
    if (!directory.empty())
        ::rmdir(directory.c_str()); // fails, harmlessly, when something else is in it
    directory.clear();
}
