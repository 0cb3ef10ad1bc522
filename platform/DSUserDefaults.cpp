#include "DSUserDefaults.h"
#include "DSPlatformError.h"

#include "DSJSONSerialization.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string home_directory()
{
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

// mkdir -p with mode 0700 for what it creates.
bool make_directories(const std::string &path)
{
    std::string partial;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start + 1);
        partial = path.substr(0, slash);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_file(const std::string &path, std::string *out, int *err)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    out->clear();
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        out->append(buffer, size_t(n));
    }
    close(fd);
    return true;
}

} // namespace

std::string DSUserDefaults::configDirectory()
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // By the XDG base directory rules a relative path counts as unset.
    std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : home_directory() + "/.config";
    return base + "/korvid";
}

DSUserDefaults &DSUserDefaults::standardUserDefaults()
{
    static DSUserDefaults defaults("defaults");
    return defaults;
}

DSUserDefaults::DSUserDefaults(const std::string &suiteName)
    : path_(configDirectory() + "/" + suiteName + ".json")
{
    DSError error;
    if (!load(&error))
        loadError_ = error;
}

bool DSUserDefaults::load(DSError *error)
{
    std::string text;
    int err = 0;
    if (!read_file(path_, &text, &err)) {
        if (err == ENOENT)
            return true; // nothing stored yet
        ds_set_error(error, DSPlatformError::DefaultsUnreadable, "Error reading the user defaults " + path_ + ": " + strerror(err));
        return false;
    }
    DSError jsonError;
    std::optional<DSPropertyList> list = DSJSONSerialization::JSONObjectWithData(text, &jsonError);
    if (!list || !list->dictionary()) {
        // Keep the unreadable file for the user rather than overwrite it
        // with the next change.
        std::string aside = path_ + ".corrupt";
        rename(path_.c_str(), aside.c_str());
        ds_set_error(error, DSPlatformError::DefaultsUnreadable, "Error reading the user defaults " + path_ + ": " +
                                   (list ? std::string("not a dictionary") : jsonError.message));
        return false;
    }
    persistent_ = *list->dictionary();
    return true;
}

bool DSUserDefaults::write(DSError *error)
{
    std::string directory = path_.substr(0, path_.rfind('/'));
    if (!make_directories(directory)) {
        ds_set_error(error, DSPlatformError::DefaultsUnwritable, "Error writing the user defaults: cannot create " + directory + ": " + strerror(errno));
        return false;
    }
    std::string text = DSJSONSerialization::dataWithJSONObject(DSPropertyList(persistent_), true);
    std::string temp = path_ + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        ds_set_error(error, DSPlatformError::DefaultsUnwritable, "Error writing the user defaults " + path_ + ": " + strerror(errno));
        return false;
    }
    fchmod(fd, 0600);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            unlink(temp.c_str());
            ds_set_error(error, DSPlatformError::DefaultsUnwritable, "Error writing the user defaults " + path_ + ": " + strerror(err));
            return false;
        }
        done += size_t(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        ds_set_error(error, DSPlatformError::DefaultsUnwritable, "Error writing the user defaults " + path_ + ": " + strerror(err));
        return false;
    }
    if (rename(temp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        ds_set_error(error, DSPlatformError::DefaultsUnwritable, "Error writing the user defaults " + path_ + ": " + strerror(err));
        return false;
    }
    return true;
}

void DSUserDefaults::registerDefaults(const DSPropertyList::Dictionary &defaults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[key, value] : defaults)
        registration_[key] = value;
}

const DSPropertyList *DSUserDefaults::lookup(const std::string &key) const
{
    auto it = persistent_.find(key);
    if (it != persistent_.end())
        return &it->second;
    it = registration_.find(key);
    return it != registration_.end() ? &it->second : nullptr;
}

std::optional<DSPropertyList> DSUserDefaults::objectForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    if (!v)
        return std::nullopt;
    return *v;
}

bool DSUserDefaults::boolForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    return v && v->boolValue();
}

int64_t DSUserDefaults::integerForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    return v ? v->integerValue() : 0;
}

double DSUserDefaults::doubleForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    return v ? v->doubleValue() : 0.0;
}

std::optional<std::string> DSUserDefaults::stringForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    if (!v || !(v->string() || v->isNumber()))
        return std::nullopt;
    return v->stringValue();
}

std::optional<DSPropertyList::Array> DSUserDefaults::arrayForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    if (!v || !v->array())
        return std::nullopt;
    return *v->array();
}

std::optional<DSPropertyList::Dictionary> DSUserDefaults::dictionaryForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    if (!v || !v->dictionary())
        return std::nullopt;
    return *v->dictionary();
}

std::optional<DSPropertyList::Data> DSUserDefaults::dataForKey(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const DSPropertyList *v = lookup(key);
    if (!v || !v->dataBytes())
        return std::nullopt;
    return *v->dataBytes();
}

bool DSUserDefaults::setObject(const DSPropertyList &value, const std::string &key, DSError *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull())
        persistent_.erase(key);
    else
        persistent_[key] = value;
    DSError failure;
    if (write(&failure))
        return true;
    std::fprintf(stderr, "Korvid: %s (the setting %s is kept until the program ends)\n", failure.message.c_str(),
                 key.c_str());
    if (error)
        *error = std::move(failure);
    return false;
}

bool DSUserDefaults::setBool(bool value, const std::string &key, DSError *error)
{
    return setObject(DSPropertyList(value), key, error);
}

bool DSUserDefaults::setInteger(int64_t value, const std::string &key, DSError *error)
{
    return setObject(DSPropertyList(value), key, error);
}

bool DSUserDefaults::setDouble(double value, const std::string &key, DSError *error)
{
    return setObject(DSPropertyList(value), key, error);
}

bool DSUserDefaults::removeObjectForKey(const std::string &key, DSError *error)
{
    return setObject(DSPropertyList(), key, error);
}

bool DSUserDefaults::synchronize(DSError *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    DSPropertyList::Dictionary kept = persistent_;
    persistent_.clear();
    if (!load(error)) {
        persistent_ = std::move(kept);
        return false;
    }
    return true;
}

std::optional<DSError> DSUserDefaults::loadError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loadError_;
}
