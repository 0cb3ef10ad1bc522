#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Internet passwords in the desktop's secret store (a Secret Service on the
// session bus). Without a session bus, or when no service answers, nothing
// is stored and look-ups find nothing. Passwords are never logged.
struct DSInternetPasswordKey {
    uint32_t protocol = 0; // four-character code: 'mysq', 'pgsq', 'http', 'htps'
    std::string server;
    int port = 0;
    std::string account;
};

class DSSecretStore {
public:
    // Whether a session bus is there to ask.
    static bool hasSessionBus();
    static std::optional<std::string> findPassword(const DSInternetPasswordKey &key);
    static bool storePassword(const DSInternetPasswordKey &key, const std::string &password);
    static bool deletePassword(const DSInternetPasswordKey &key);
};

// The four-character code of a URL scheme's protocol; 0 for other schemes.
uint32_t ds_internet_protocol_for_scheme(const std::string &scheme);
