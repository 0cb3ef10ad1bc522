#include "DSNotificationCenter.h"

#include <algorithm>

DSNotificationCenter &DSNotificationCenter::defaultCenter()
{
    static DSNotificationCenter center;
    return center;
}

DSNotificationCenter::Token DSNotificationCenter::addObserver(std::string name, const void *object, Callback callback)
{
    std::lock_guard lock(mutex_);
    Token token = next_token_++;
    observers_.push_back({token, std::move(name), object, std::make_shared<Callback>(std::move(callback))});
    return token;
}

void DSNotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer &o) { return o.token == token; });
    if (it != observers_.end()) {
        observers_.erase(it);
    }
}

void DSNotificationCenter::post(const DSNotification &notification)
{
    // Callbacks run outside the lock, so that they may add or remove
    // observers and post in turn.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Observer &o : observers_)
            if ((o.name.empty() || o.name == notification.name) && (!o.object || o.object == notification.object))
                matching.push_back(o);
    }
    for (const Observer &o : matching) {
        {
            std::lock_guard lock(mutex_);
            bool still = std::any_of(observers_.begin(), observers_.end(),
                                     [&](const Observer &x) { return x.token == o.token; });
            if (!still)
                continue;
        }
        (*o.callback)(notification);
    }
}

void DSNotificationCenter::post(std::string name, const void *object, std::map<std::string, std::any> userInfo)
{
    DSNotification note{std::move(name), object, std::move(userInfo)};
    post(note);
}
