#pragma once
// Components with ownership: an owner destroys the components it owns, newest first.

#include "platform/strings/Strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

class TComponent;
using TNotifyEvent = std::function<void(TComponent* sender)>;

// A property value from the stored layout. Texts arrive already converted to narrow text
// in the ANSI code page; identifiers are enumeration values and colour or charset names.
struct TIdentifier {
    AnsiString name;
};
struct TIdentifierSet {
    std::vector<AnsiString> names;
};
using TPropertyValue = std::variant<std::int64_t, bool, AnsiString, TIdentifier, TIdentifierSet>;

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Runs before the destructor, while the object is still whole.
    virtual void BeforeDestruction() {}

    TComponent* Owner() const { return owner_; }
    const AnsiString& Name() const { return name_; }
    virtual void SetName(const AnsiString& name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }

    // Sets a property read from the stored layout; false when this class has no such
    // property or the value has the wrong kind. Overrides pass unknown names to their base.
    virtual bool SetProperty(std::string_view name, const TPropertyValue& value);
    // Connects an event read from the stored layout (OnClick, OnCreate, ...); false when this
    // class has no such event.
    virtual bool SetEvent(std::string_view name, TNotifyEvent handler);
    // Runs once the whole layout has been read, so references to later components resolve.
    virtual void Loaded() {}

    // The owned component of that name, or nullptr.
    TComponent* FindComponent(std::string_view name) const;

    // Destroys a component: BeforeDestruction, then the destructor, which detaches it
    // from its owner. The only way a component is deleted.
    static void Destroy(TComponent* component);

protected:
    // Destroys the owned components, newest first; for owners whose own teardown needs
    // them gone before the base destructor runs.
    void DestroyComponents();

private:
    TComponent* owner_;
    AnsiString name_;
    std::vector<TComponent*> components_;
};

// Component classes by name, for building forms from their stored layout.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterClass(std::string_view className, TComponentFactory factory);
// nullptr when no class of that name is registered.
TComponent* CreateComponentByClassName(std::string_view className, TComponent* owner);
