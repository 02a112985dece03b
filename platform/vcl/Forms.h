#pragma once
// Forms built from their stored layout, and the application object with its message loop.

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/SysUtils.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class TForm;

namespace vcl {
// What a form class offers its stored layout by name: fields to bind components to and
// handlers to connect events to. Made with PublishedField / PublishedMethod.
struct TPublishedField {
    std::string_view name;
    std::function<bool(TForm& form, TComponent* component)> bind;  // false: wrong class
};
struct TPublishedMethod {
    std::string_view name;
    std::function<TNotifyEvent(TForm& form)> bind;
};
struct TFormClass {
    std::string_view className;
    std::string_view resourceName;
    std::vector<TPublishedField> fields;
    std::vector<TPublishedMethod> methods;
};

template <class Form, class Component>
TPublishedField PublishedField(std::string_view name, Component* Form::*field) {
    return {name, [field](TForm& form, TComponent* component) {
                auto* typed = dynamic_cast<Component*>(component);
                if (typed)
                    static_cast<Form&>(form).*field = typed;
                return typed != nullptr;
            }};
}

template <class Form>
TPublishedMethod PublishedMethod(std::string_view name, void (Form::*method)(TComponent*)) {
    return {name, [method](TForm& form) -> TNotifyEvent {
                Form* self = &static_cast<Form&>(form);
                return [self, method](TComponent* sender) { (self->*method)(sender); };
            }};
}

// Specialised beside each form class.
template <class Form> const TFormClass& FormClassOf();

// The window library's message box, an application-modal QMessageBox: the presenter behind
// MessageBoxA from the moment the application object starts. Off the widget application's
// thread, or without one, it answers as win::AnswerWithoutBox.
int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type);

// What the program does when Qt cannot start a thread of its own (at the limit on processes): a
// window without its threads is never painted and takes no input, so it must not be left open.
// Called on the thread that failed, with the system's reason; it ends the program.
using ThreadRefusedHandler = void (*)(const char* why);
// Before the application object is made, so that its own threads are watched too.
void SetThreadRefusedHandler(ThreadRefusedHandler handler);

// Builds the form's components from the layout resource the class names (format:
// FormReader.cpp), binds fields, connects handlers, then scales. Throws Exception.
void ReadFormLayout(TForm& form, const TFormClass& formClass);
// The same from layout text in hand; the class's resource name only labels the errors.
void ReadFormLayoutText(TForm& form, const TFormClass& formClass, std::string_view text);
}  // namespace vcl

// A sizeable top-level window. Left, Top, Width and Height are its outer bounds; the client
// area is smaller by the frame of a sizeable window on the screens the layouts were made for.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const AnsiString& Caption() const { return caption_; }
    void SetCaption(const AnsiString& caption);
    TColor Color() const { return color_; }
    const TFont& Font() const { return font_; }
    TFont& Font() { return font_; }
    // What the window system reports for the client area.
    int ClientWidth() const;
    int ClientHeight() const;

    TNotifyEvent OnCreate;

    void Show();
    void Close();
    bool Visible() const;
    // Creates the window system's window now rather than when first shown.
    void HandleNeeded();

    // Caption, Color, Font.*, PixelsPerInch, TextHeight, and the bounds.
    bool AcceptsControls() const override { return true; }
    bool SetProperty(std::string_view name, const TPropertyValue& value) override;
    // OnCreate.
    bool SetEvent(std::string_view name, TNotifyEvent handler) override;
    // The scaling rule of the stored layout: the font follows the screen's pixels per inch,
    // then the controls follow the height of "0" in that font.
    void Loaded() override;

protected:
    void ApplyBounds() override;
    void TabOrderChanged() override;

private:
    void ApplyFont();
    void Closed();

    AnsiString caption_;
    TColor color_ = clBtnFace;
    TFont font_;
    int pixelsPerInch_ = 96;
    int textHeight_ = 0;
};

class TApplication : public TComponent {
public:
    // One per program: sets Application. Makes the Qt application object if there is none, and
    // puts the window library's box behind MessageBoxA unless a presenter is installed already.
    TApplication();
    // Program end: destroys the forms, then closes COM if Initialize opened it.
    ~TApplication() override;

    // Opens COM on this thread (a single-threaded apartment) and remembers whether it did.
    void Initialize();

    // Makes a form owned by the application and sets `reference` to it; null again if its
    // construction fails. The first form becomes the main form.
    template <class Form> void CreateForm(Form*& reference) {
        CreateFormOf([this] { return static_cast<TForm*>(new Form(this)); }, vcl::FormClassOf<Form>(),
                     [&reference](TForm* form) { reference = static_cast<Form*>(form); });
    }

    // Shows the main form and runs the message loop until the main form closes.
    void Run();
    void Terminate();
    TForm* MainForm() const { return mainForm_; }

    // The standard error display: a box with the message, Title as caption, error icon, OK.
    void ShowException(const Exception& error);
    // From inside a catch block: shows the error in flight; one that is not an Exception
    // as an empty message.
    void HandleException(TComponent* sender);

    // The program file's name without its extension.
    AnsiString Title() const;

    bool IsMainForm(const TForm* form) const { return form && form == mainForm_; }
    // For a form that is going: it is no longer the main form.
    void FormDestroyed(const TForm* form) {
        if (form == mainForm_)
            mainForm_ = nullptr;
    }

private:
    void CreateFormOf(const std::function<TForm*()>& make, const vcl::TFormClass& formClass,
                      const std::function<void(TForm*)>& setReference);

    struct Qt;
    std::unique_ptr<Qt> qt_;
    TForm* mainForm_ = nullptr;
    bool comOpened_ = false;
    bool terminated_ = false;
};

extern TApplication* Application;
