/*
 * Points this process's environment at a fresh directory under /tmp and then starts a session bus
 * and a keyring daemon, which inherit it. The HOME value doubles as the mark of what belongs to
 * the service: processes() searches /proc for it, start() uses that list to see whether the
 * keyring runs, and stop() uses it to end what is left. The environment must therefore be set
 * before the first daemon starts.
 */
#include "private_secret_service.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

std::string run_command(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Whether the process's environment names this home.
bool runs_with_home(const std::filesystem::path &proc, const std::string &entry)
{
    std::ifstream in(proc / "environ", std::ios::binary);
    if (!in)
        return false;
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The entries of environ end in NUL bytes. Whole entries are compared, so a home of /tmp/a
    // does not match a process whose home is /tmp/ab.
    size_t at = 0;
    while (at < environment.size()) {
        const size_t end = environment.find('\0', at);
        const size_t length = (end == std::string::npos ? environment.size() : end) - at;
        if (environment.compare(at, length, entry) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

} // namespace

bool DSPrivateSecretService::start(const std::string &name, std::string *why)
{
    std::string pattern = "/tmp/korvid-" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *why = "no private home could be made";
        return false;
    }
    // mkdtemp() has replaced the X's in place. The path is kept before the daemons start, so that
    // stop() can clean up after a later failure too.
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ + "/run").c_str(), 1);
    std::filesystem::create_directories(home_ + "/run");
    std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
    // The daemon forks and prints its address as one line; output without a newline means that no
    // bus came up.
    const std::string bus = run_command("dbus-daemon --session --fork --print-address=1");
    const size_t newline = bus.find('\n');
    if (newline == std::string::npos) {
        *why = "no session bus could be started";
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.substr(0, newline).c_str(), 1);
    // Unlocking with a password makes the login keyring, the default one.
    run_command("printf unlock | gnome-keyring-daemon --unlock --components=secrets");
    bool keyring = false;
    for (int pid : processes())
        keyring = keyring || run_command("ps -o comm= -p " + std::to_string(pid)).rfind("gnome-keyring", 0) == 0;
    if (!keyring) {
        *why = "no keyring daemon could be started";
        return false;
    }
    return true;
}

std::vector<int> DSPrivateSecretService::processes() const
{
    std::vector<int> found;
    if (home_.empty())
        return found;
    const std::string entry = "HOME=" + home_;
    std::error_code ec;
    for (const auto &proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int id = std::atoi(pid.c_str());
        // This process is left out because stop() signals everything in the list.
        if (id != ::getpid() && runs_with_home(proc.path(), entry))
            found.push_back(id);
    }
    return found;
}

void DSPrivateSecretService::stop()
{
    if (home_.empty())
        return;
    for (int pid : processes())
        ::kill(pid, SIGTERM);
    // The keyring daemon ignores SIGTERM.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The list is read again on each round, so processes started during the wait are caught as
    // well.
    std::vector<int> left = processes();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = processes();
    }
    for (int pid : left)
        ::kill(pid, SIGKILL);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    home_.clear();
}
