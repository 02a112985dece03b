/*
 * Ties components to Qt widgets and keeps two trees in step: the lists of parents and children
 * held here, and Qt's own widget tree. SetParent drives both, leaving the old parent's lists
 * before the new parent lists the control and adopts its widget. Bounds are stored first and then
 * pushed to the widget, so InsertWidget can apply them again under a new parent. Changes in tab
 * order climb from parent to parent.
 */
#include "platform/vcl/Controls.h"

#include "platform/vcl/Forms.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

// The QPointer turns null when Qt deletes the widget along with its parent widget, so Widget() can
// return null while the control lives on.
struct TControl::Widgets {
    QPointer<QWidget> widget;
};

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widgets_(new Widgets{widget}) {}

// Leaving the parent comes first, so its lists keep no pointer to a dying control. The widget may
// already be gone with the parent's; deleting null then does nothing.
TControl::~TControl() {
    SetParent(nullptr);
    delete widgets_->widget.data();
}

QWidget* TControl::Widget() const { return widgets_->widget.data(); }

void TControl::SetName(const AnsiString& name) {
    TComponent::SetName(name);
    // Only the object name: an accessible name would make screen readers read the component
    // name instead of what the control shows (its caption, its group's title).
    if (QWidget* widget = Widget())
        widget->setObjectName(QString::fromLatin1(name.c_str()));
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_)
        return;
    if (parent_)
        parent_->Remove(this);
    parent_ = parent;
    if (parent_)
        parent_->Insert(this);
    else if (QWidget* widget = Widget(); widget && widget->parentWidget())
        widget->setParent(nullptr);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
}

void TControl::ApplyBounds() {
    // Qt works out the far edges in int, so bounds beyond what a widget can take are clamped
    // on the way to it; the stored values stay as the layout gave them.
    const auto position = [](int v) { return std::clamp(v, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); };
    const auto size = [](int v) { return std::clamp(v, 0, QWIDGETSIZE_MAX); };
    if (QWidget* widget = Widget())
        widget->setGeometry(position(left_), position(top_), size(width_), size(height_));
}

bool TControl::SetProperty(std::string_view name, const TPropertyValue& value) {
    static constexpr std::string_view kBounds[] = {"Left", "Top", "Width", "Height"};
    if (const auto* number = std::get_if<std::int64_t>(&value))
        for (int i = 0; i < 4; ++i)
            if (name == kBounds[i]) {
                int bounds[] = {left_, top_, width_, height_};
                bounds[i] = static_cast<int>(*number);
                SetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
                return true;
            }
    return TComponent::SetProperty(name, value);
}

TWinControl::~TWinControl() {
    // Children are owned by a component, not by their parent; they only lose their place.
    for (TControl* child : controls_)
        child->ParentDestroyed(this);
}

void TWinControl::Insert(TControl* child) {
    controls_.push_back(child);
    if (auto* windowed = dynamic_cast<TWinControl*>(child))
        tabList_.push_back(windowed);
    InsertWidget(child);
    TabOrderChanged();
}

// Compares addresses only: this also runs from ~TControl, when the child's derived part is gone
// and a dynamic_cast to TWinControl would fail.
void TWinControl::Remove(TControl* child) {
    std::erase(controls_, child);
    std::erase(tabList_, child);
    TabOrderChanged();
}

void TWinControl::InsertWidget(TControl* child) {
    QWidget* widget = child->Widget();
    if (!widget || !Widget())
        return;
    // Qt moves a widget to its new parent's corner and hides it when the parent changes, so the
    // bounds and show() must follow setParent.
    widget->setParent(Widget());
    child->ApplyBounds();
    widget->show();
}

int TWinControl::TabOrder() const {
    if (!Parent())
        return -1;
    const auto& siblings = Parent()->tabList_;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void TWinControl::SetTabOrder(int order) {
    if (!Parent())
        return;
    auto& siblings = Parent()->tabList_;
    std::erase(siblings, this);
    // Clamped after the control itself is taken out: with siblings A, B, C, setting A to 5 gives
    // 2, the end of the remaining B, C.
    const auto at = std::clamp<std::ptrdiff_t>(order, 0, static_cast<std::ptrdiff_t>(siblings.size()));
    siblings.insert(siblings.begin() + at, this);
    Parent()->TabOrderChanged();
}

bool TWinControl::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "TabOrder")
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            SetTabOrder(static_cast<int>(*number));
            return true;
        }
    return TControl::SetProperty(name, value);
}

void TWinControl::TabOrderChanged() {
    if (Parent())
        Parent()->TabOrderChanged();
}

void TWinControl::AppendTabChain(std::vector<QWidget*>& chain) const {
    for (const TWinControl* child : tabList_) {
        if (QWidget* widget = child->Widget())
            chain.push_back(widget);
        child->AppendTabChain(chain);
    }
}

// Each child's bounds are relative to its parent, so every level is scaled by the same m / d; this
// control's own bounds stay.
void TWinControl::ScaleControls(int m, int d) {
    const auto scale = [m, d](int v) { return vcl::MulDiv(v, m, d); };
    for (TControl* child : controls_) {
        child->SetBounds(scale(child->Left()), scale(child->Top()), scale(child->Width()),
                         scale(child->Height()));
        if (auto* windowed = dynamic_cast<TWinControl*>(child))
            windowed->ScaleControls(m, d);
    }
}

// Adds half of d, with the product's sign, before the truncating division: 5 * 3 / 2 gives (15 +
// 1) / 2 = 8, and -5 gives (-15 - 1) / 2 = -8. Needs a positive d.
int vcl::MulDiv(int value, int m, int d) {
    const long long product = static_cast<long long>(value) * m;
    return static_cast<int>((product + (product < 0 ? -d / 2 : d / 2)) / d);
}
