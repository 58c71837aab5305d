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
    const auto watchers = notifyOnFree_;
    notifyOnFree_.clear();
    for (TComponent *watcher : watchers) {
        std::erase(watcher->notifyOnFree_, this);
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
    if (std::find(component->notifyOnFree_.begin(), component->notifyOnFree_.end(), this) ==
        component->notifyOnFree_.end()) {
        component->notifyOnFree_.push_back(this);
        notifyOnFree_.push_back(component);
    }
}

void TComponent::RemoveFreeNotification(TComponent *component)
{
    if (!component)
        return;
    std::erase(component->notifyOnFree_, this);
    std::erase(notifyOnFree_, component);
}

void TComponent::Notification(TComponent *, TOperation) {}

void TComponent::Release(TComponent *child) { std::erase(components_, child); }

} // namespace quorvia
