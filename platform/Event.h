// Typed event with one handler, usually a method bound to a TObject.
#pragma once

#include "platform/Component.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvia {

// A handler ready to be assigned to an Event: a callable plus, when bound to an object,
// that object's life token and identity.
template <typename... Args>
struct Handler {
    std::shared_ptr<const std::function<void(Args...)>> call;
    std::weak_ptr<const void> life;
    const void *target = nullptr;
};

// Binds `method` of `object` as an event handler. The handler does nothing once the object
// is destroyed, so an event never calls into a dead object.
template <typename T, typename... Args>
Handler<Args...> Bind(T *object, void (T::*method)(Args...))
{
    return {std::make_shared<const std::function<void(Args...)>>(
                [object, method](Args... args) { (object->*method)(std::move(args)...); }),
            object->LifeToken(), object};
}

// Holds at most one handler; assigning replaces it, firing without one does nothing.
// Main thread only.
template <typename... Args>
class Event {
public:
    Event() = default;
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    Event &operator=(Handler<Args...> handler)
    {
        handler_ = std::move(handler);
        bound_ = handler_.target != nullptr;
        return *this;
    }
    // An unbound callable (a lambda, a free function).
    template <typename F>
        requires std::is_invocable_v<F &, Args...>
    Event &operator=(F &&callable)
    {
        return *this = Handler<Args...>{
                   std::make_shared<const std::function<void(Args...)>>(std::forward<F>(callable)), {},
                   nullptr};
    }
    Event &operator=(std::nullptr_t)
    {
        handler_ = {};
        bound_ = false;
        return *this;
    }

    // True when a handler is assigned and its object, if any, still lives.
    explicit operator bool() const { return handler_.call && !(bound_ && handler_.life.expired()); }

    // The object the handler is bound to, or null.
    const void *Target() const { return handler_.target; }

    void operator()(Args... args) const
    {
        if (!*this)
            return;
        // Hold a reference: the handler may replace itself while it runs.
        const auto call = handler_.call;
        (*call)(std::move(args)...);
    }

private:
    Handler<Args...> handler_;
    bool bound_ = false;
};

} // namespace quorvia
