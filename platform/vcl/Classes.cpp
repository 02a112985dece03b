/*
 * Keeps a tree of components by ownership and a process-wide table of factories by class name. A
 * component enters its owner's list when constructed and leaves it when destroyed, so the list
 * holds live components in creation order. Destroying an owner empties its list from the back
 * through Destroy, which gives each component its BeforeDestruction call first. A mutex guards the
 * table.
 */
#include "platform/vcl/Classes.h"

#include <map>
#include <mutex>
#include <string>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_)
        std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
    // No pop here: the destroyed component's own destructor erases it from this list, which is
    // what ends the loop.
    while (!components_.empty())
        Destroy(components_.back());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (TComponent* component : components_)
        if (component->Name().view() == name)
            return component;
    return nullptr;
}

bool TComponent::SetEvent(std::string_view, TNotifyEvent) { return false; }

void TComponent::Destroy(TComponent* component) {
    if (!component)
        return;
    component->BeforeDestruction();
    delete component;
}

bool TComponent::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "Name" && std::holds_alternative<AnsiString>(value)) {
        SetName(std::get<AnsiString>(value));  // a control names its widget too
        return true;
    }
    return false;
}

namespace {
struct ClassTable {
    std::mutex mutex;
    std::map<std::string, TComponentFactory, std::less<>> factories;
};
ClassTable& Classes() {
    static ClassTable table;
    return table;
}
}  // namespace

void RegisterClass(std::string_view className, TComponentFactory factory) {
    auto& table = Classes();
    std::lock_guard lock(table.mutex);
    table.factories.insert_or_assign(std::string(className), std::move(factory));
}

TComponent* CreateComponentByClassName(std::string_view className, TComponent* owner) {
    TComponentFactory factory;
    {
        auto& table = Classes();
        std::lock_guard lock(table.mutex);
        const auto it = table.factories.find(className);
        if (it == table.factories.end())
            return nullptr;
        // Copied out so that the factory runs without the lock; one that registers or creates a
        // class itself would otherwise lock the same non-recursive mutex twice.
        factory = it->second;
    }
    return factory(owner);
}
