#pragma once
// Controls: components with a place in a window. A control's position is relative to its
// parent's client area; nothing is aligned or anchored, so resizing a window moves nothing.

#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

#include <memory>
#include <vector>

class QWidget;
class TWinControl;

class TControl : public TComponent {
public:
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);
    // For a parent that is going: the control loses its place, its widget goes with the parent's.
    void ParentDestroyed(const TWinControl* parent) {
        if (parent_ == parent)
            parent_ = nullptr;
    }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);

    void SetName(const AnsiString& name) override;
    // Left, Top, Width, Height.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;

    // The Qt widget behind the control, for the window library and its tests. Its object name
    // is the component's Name; screen readers name it by what it shows, as Qt does.
    QWidget* Widget() const;

protected:
    // Takes the widget; it lives until the control is destroyed or its parent widget goes.
    TControl(TComponent* owner, QWidget* widget);

    // Puts the stored bounds on the widget; a tab sheet's page control places it instead.
    virtual void ApplyBounds();

private:
    friend class TWinControl;  // places its children: ApplyBounds

    struct Widgets;
    std::unique_ptr<Widgets> widgets_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class TWinControl : public TControl {
public:
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(index); }

    // Position among the parent's windowed children when moving through them with Tab.
    // Setting it moves the others up or down; a value past the end puts the control last.
    int TabOrder() const;
    void SetTabOrder(int order);

    // Adds TabOrder.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;

    // Whether other controls may be placed inside it.
    virtual bool AcceptsControls() const { return false; }

    // Multiplies the positions and sizes of every control inside by m / d.
    void ScaleControls(int m, int d);

protected:
    using TControl::TControl;

    // Puts a child's widget into this control's widget; a page control makes it a page.
    virtual void InsertWidget(TControl* child);
    // Called after the order in which Tab visits the controls of this window changed.
    virtual void TabOrderChanged();
    // The widgets inside, depth first, each window's children in tab order.
    void AppendTabChain(std::vector<QWidget*>& chain) const;

private:
    friend class TControl;
    void Insert(TControl* child);
    void Remove(TControl* child);

    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
};

namespace vcl {
// value * m / d rounded to the nearest integer, halves away from zero: how layouts scale.
int MulDiv(int value, int m, int d);

// Runs an event handler at the edge between Qt and the components: an error it raises
// is shown by the application's error display and goes no further.
void DispatchEvent(const TNotifyEvent& handler, TComponent* sender);
}  // namespace vcl
