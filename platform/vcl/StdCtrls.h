#pragma once
// Group box, single-line text box and push button.

#include "platform/vcl/Controls.h"

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    bool AcceptsControls() const override { return true; }
    // Adds Caption.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;

private:
    AnsiString caption_;
};

// Single line, editable, no length limit of its own.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);

    // What the box holds now, typed or set, as narrow text in the ANSI code page.
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    // Adds Text.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;
};

// Neither a default nor a cancel button.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);

    TNotifyEvent OnClick;
    // Runs OnClick as a press of the button does.
    void Click();

    // Adds Caption.
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;
    // OnClick.
    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

private:
    AnsiString caption_;
};
