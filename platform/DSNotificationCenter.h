#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A posted notification: its name, the object that posted it (compared by
// address only, never dereferenced by the centre) and named extra values.
struct DSNotification {
    std::string name;
    const void *object = nullptr;
    std::map<std::string, std::any> userInfo;

    // The user-info value under key as a T, or null when absent or of another type.
    template <class T> const T *info(const std::string &key) const
    {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

// Synchronous notification centre: post() calls every matching observer on
// the posting thread, in the order the observers were added. Observers may
// be added or removed from any thread and from inside a callback; a callback
// removed while a post is running is not called afterwards.
//
//   auto token = DSNotificationCenter::defaultCenter().addObserver(
//       DSUndoManagerDidUndoChangeNotification, &undoManager,
//       [](const DSNotification &note) { ... });
//   ...
//   DSNotificationCenter::defaultCenter().removeObserver(token);
class DSNotificationCenter {
public:
    using Token = uint64_t;
    using Callback = std::function<void(const DSNotification &)>;

    DSNotificationCenter() = default;
    DSNotificationCenter(const DSNotificationCenter &) = delete;
    DSNotificationCenter &operator=(const DSNotificationCenter &) = delete;

    static DSNotificationCenter &defaultCenter();

    // An empty name matches every name; a null object matches every sender.
    Token addObserver(std::string name, const void *object, Callback callback);
    void removeObserver(Token token);

    void post(const DSNotification &notification);
    void post(std::string name, const void *object, std::map<std::string, std::any> userInfo = {});

private:
    struct Observer {
        Token token;
        std::string name;
        const void *object;
        std::shared_ptr<Callback> callback;
    };
    std::mutex mutex_;
    std::vector<Observer> observers_;
    Token next_token_ = 1;
};
