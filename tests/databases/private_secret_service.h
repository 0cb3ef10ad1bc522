#pragma once

#include <string>
#include <vector>

// A private home for a test program with a session bus and a keyring daemon
// of its own, so that passwords go to a Secret Service nobody else sees.
// Stopping it ends every process that runs with that home (the bus, the
// keyring daemon and whatever the bus started) and removes the home.
class DSPrivateSecretService {
public:
    DSPrivateSecretService() = default;
    DSPrivateSecretService(const DSPrivateSecretService &) = delete;
    DSPrivateSecretService &operator=(const DSPrivateSecretService &) = delete;
    ~DSPrivateSecretService() { stop(); }

    // Sets HOME, the XDG directories and the bus address of this process;
    // false with the reason when a daemon could not be started.
    bool start(const std::string &name, std::string *why);
    void stop();
    // The processes that run with this home, this one left out.
    std::vector<int> processes() const;
    const std::string &home() const { return home_; }

private:
    std::string home_;
};
