#pragma once

#include "DSError.h"
#include "DSPropertyList.h"

#include <mutex>
#include <optional>
#include <string>

// The user's settings: a registration domain of default values, set at
// start-up and never stored, under a persistent domain kept as a JSON file
// in $XDG_CONFIG_HOME/korvid/ (~/.config/korvid/ when that is not set).
// A key reads from the persistent domain first. Every change is written at
// once, atomically (a temporary file renamed over the old one). Any thread
// may use an instance.
class DSUserDefaults {
public:
    // The application's defaults, in "<config>/korvid/defaults.json".
    static DSUserDefaults &standardUserDefaults();

    // The defaults of the named file "<config>/korvid/<suiteName>.json".
    explicit DSUserDefaults(const std::string &suiteName);
    DSUserDefaults(const DSUserDefaults &) = delete;
    DSUserDefaults &operator=(const DSUserDefaults &) = delete;

    // The folder holding the files: $XDG_CONFIG_HOME/korvid when that is
    // an absolute path, else $HOME/.config/korvid.
    static std::string configDirectory();
    const std::string &path() const { return path_; }

    // Adds to the registration domain (a key registered again takes the new
    // value).
    void registerDefaults(const DSPropertyList::Dictionary &defaults);

    std::optional<DSPropertyList> objectForKey(const std::string &key) const;
    // Numbers answer the numeric readers; texts such as "YES" or "12" too.
    // Absent keys give false, 0 and 0.0.
    bool boolForKey(const std::string &key) const;
    int64_t integerForKey(const std::string &key) const;
    double doubleForKey(const std::string &key) const;
    // A text, or a number's text; none for other kinds.
    std::optional<std::string> stringForKey(const std::string &key) const;
    std::optional<DSPropertyList::Array> arrayForKey(const std::string &key) const;
    std::optional<DSPropertyList::Dictionary> dictionaryForKey(const std::string &key) const;
    std::optional<DSPropertyList::Data> dataForKey(const std::string &key) const;

    // Store into the persistent domain and write the file. False, with the
    // error filled, when the file cannot be written; the failure is logged
    // and the value is kept in memory all the same, so a caller with no one
    // to tell may drop the result with (void). Storing null removes the key.
    [[nodiscard]] bool setObject(const DSPropertyList &value, const std::string &key, DSError *error = nullptr);
    [[nodiscard]] bool setBool(bool value, const std::string &key, DSError *error = nullptr);
    [[nodiscard]] bool setInteger(int64_t value, const std::string &key, DSError *error = nullptr);
    [[nodiscard]] bool setDouble(double value, const std::string &key, DSError *error = nullptr);
    [[nodiscard]] bool removeObjectForKey(const std::string &key, DSError *error = nullptr);

    // Reads the file again, taking changes written by other instances.
    [[nodiscard]] bool synchronize(DSError *error = nullptr);

    // Why the file could not be read when the instance was made, if it
    // could not. An unreadable file is kept beside as "<file>.corrupt" and
    // the persistent domain starts empty.
    std::optional<DSError> loadError() const;

private:
    std::string path_;
    mutable std::mutex mutex_;
    DSPropertyList::Dictionary registration_;
    DSPropertyList::Dictionary persistent_;
    std::optional<DSError> loadError_;

    const DSPropertyList *lookup(const std::string &key) const;
    [[nodiscard]] bool load(DSError *error);
    [[nodiscard]] bool write(DSError *error);
};
