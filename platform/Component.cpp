// Object base and owner tree.
#include "platform/Component.h"

#include <algorithm>

namespace quorvia {

TObject::TObject() : life_(std::make_shared<char>(0)) {}

TObject::~TObject() = default;

TComponent::TComponent(TComponent *owner) : owner_(owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // Copy first: a notified component may unregister itself while we walk the list.
    const auto watchers = notify_on_free_;
    notify_on_free_.clear();
    for (TComponent *watcher : watchers) {
        std::erase(watcher->notify_on_free_, this);
        watcher->Notification(this, TOperation::opRemove);
    }

    while (!components_.empty()) {
        TComponent *child = components_.back();
        components_.pop_back();
        child->owner_ = nullptr;
        delete child;
    }
    if (owner_)
        owner_->Release(this);
}

void TComponent::FreeNotification(TComponent *component)
{
    if (!component || component == this)
        return;
    if (std::find(component->notify_on_free_.begin(), component->notify_on_free_.end(), this) ==
        component->notify_on_free_.end()) {
        component->notify_on_free_.push_back(this);
        notify_on_free_.push_back(component);
    }
}

void TComponent::RemoveFreeNotification(TComponent *component)
{
    if (!component)
        return;
    std::erase(component->notify_on_free_, this);
    std::erase(notify_on_free_, component);
}

void TComponent::Notification(TComponent *, TOperation) {}

void TComponent::Release(TComponent *child) { std::erase(components_, child); }

} // namespace quorvia
