#pragma once
// Page control and its pages.

#include "platform/vcl/Controls.h"

class TTabSheet;

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);

    int PageCount() const;
    TTabSheet* Pages(int index) const;
    // The page in front; nullptr when there is none.
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);

    bool AcceptsControls() const override { return true; }

    // Adds ActivePage (a page's name, resolved once the layout is read).
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;
    void Loaded() override;

protected:
    void InsertWidget(TControl* child) override;

private:
    AnsiString pendingActivePage_;
};

// Filling the page area of its page control: it has no bounds of its own.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    TPageControl* PageControl() const;
    int PageIndex() const;
    // An image of the page control's image list; there is none, so no tab shows one.
    int ImageIndex() const { return imageIndex_; }

    bool AcceptsControls() const override { return true; }

    // Adds Caption and ImageIndex.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;

protected:
    void ApplyBounds() override {}

private:
    AnsiString caption_;
    int imageIndex_ = -1;
};
