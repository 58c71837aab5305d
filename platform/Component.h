// Object base and owner tree: a component is destroyed with the component that owns it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvia {

// Root of every object that can be the target of an event handler. Each object carries a
// life token; handlers bound to the object go quiet once it is destroyed.
class TObject {
public:
    TObject();
    virtual ~TObject();
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;

    std::weak_ptr<const void> LifeToken() const { return life_; }

private:
    std::shared_ptr<const void> life_;
};

enum class TOperation { opInsert, opRemove };

// A component belongs to its owner (or to nobody when the owner is null) and is destroyed
// with it, last created first. All of this runs on the main thread.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent *owner);
    ~TComponent() override;

    TComponent *Owner() const { return owner_; }
    const std::string &Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Components this one owns, in creation order.
    const std::vector<TComponent *> &Components() const { return components_; }

    // Asks to be told through Notification(this, opRemove) when `component` is destroyed,
    // so a plain reference to it can be dropped in time.
    void FreeNotification(TComponent *component);
    void RemoveFreeNotification(TComponent *component);

protected:
    virtual void Notification(TComponent *component, TOperation operation);

private:
    void Release(TComponent *child);

    TComponent *owner_;
    std::string name_;
    std::vector<TComponent *> components_;
    std::vector<TComponent *> notifyOnFree_;
};

} // namespace quorvia
