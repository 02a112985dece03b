/*
 * Presents a QTabWidget as a page control whose pages are child controls. Qt holds the order of
 * the tabs and the page in front, the control list holds the sheets, and the two are matched by
 * widget pointer. A sheet stores its caption and copies it to its tab on insertion and at each
 * later change. The active page named in a layout is kept as text until Loaded, because its sheet
 * may be created after the property is read.
 */
#include "platform/vcl/ComCtrls.h"

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/WidgetText.h"

#include <QTabWidget>

namespace {
QTabWidget* Tabs(const TControl& control) { return static_cast<QTabWidget*>(control.Widget()); }
}  // namespace

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner, new QTabWidget) {}

int TPageControl::PageCount() const { return Tabs(*this)->count(); }

TTabSheet* TPageControl::Pages(int index) const {
    // A tab index cannot index Controls: that list is in insertion order and may hold children
    // that are not sheets.
    QWidget* page = Tabs(*this)->widget(index);
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* sheet = dynamic_cast<TTabSheet*>(Controls(i)); sheet && sheet->Widget() == page)
            return sheet;
    return nullptr;
}

TTabSheet* TPageControl::ActivePage() const { return Pages(Tabs(*this)->currentIndex()); }

void TPageControl::SetActivePage(TTabSheet* page) {
    if (page && page->PageControl() == this)
        Tabs(*this)->setCurrentWidget(page->Widget());
}

void TPageControl::InsertWidget(TControl* child) {
    // The tab widget places its pages itself, so no bounds are applied here. The caption set
    // before insertion reaches the tab now.
    if (auto* sheet = dynamic_cast<TTabSheet*>(child))
        Tabs(*this)->addTab(sheet->Widget(), vcl::ToDisplay(sheet->Caption()));
    else
        TWinControl::InsertWidget(child);
}

bool TPageControl::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "ActivePage")
        if (const auto* id = std::get_if<TIdentifier>(&value)) {
            pendingActivePage_ = id->name;
            return true;
        }
    return TWinControl::SetProperty(name, value);
}

void TPageControl::Loaded() {
    if (pendingActivePage_.IsEmpty())
        return;
    auto* page =
        Owner() ? dynamic_cast<TTabSheet*>(Owner()->FindComponent(pendingActivePage_.view())) : nullptr;
    if (!page || page->PageControl() != this)
        throw Exception(AnsiString(std::string(Name().view()) + ".ActivePage: \"" +
                                   std::string(pendingActivePage_.view()) + "\" is not one of its pages"));
    SetActivePage(page);
    // Cleared so that a later Loaded does not bring this page to the front again.
    pendingActivePage_ = AnsiString();
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget) {}

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

int TTabSheet::PageIndex() const { return PageControl() ? Tabs(*PageControl())->indexOf(Widget()) : -1; }

void TTabSheet::SetCaption(const AnsiString& caption) {
    caption_ = caption;
    // The index is -1 while the sheet has no page control; the caption then waits in caption_
    // until InsertWidget reads it.
    if (const int index = PageIndex(); index >= 0)
        Tabs(*PageControl())->setTabText(index, vcl::ToDisplay(caption));
}

bool TTabSheet::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "Caption")
        if (const auto* text = std::get_if<AnsiString>(&value)) {
            SetCaption(*text);
            return true;
        }
    if (name == "ImageIndex")
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            imageIndex_ = static_cast<int>(*number);
            return true;
        }
    return TWinControl::SetProperty(name, value);
}
