#include "platform/vcl/StdCtrls.h"

#include "platform/vcl/WidgetText.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

namespace {
// A focused push button is pressed by Return and Enter as well as by Space. Qt gives those keys
// only to default buttons, and these are none: Return in a text box still presses nothing.
class PushButton : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return QPushButton::keyPressEvent(event);
        // A held key presses once, as a held Space does.
        if (!event->isAutoRepeat())
            click();
        event->accept();
    }
};

const AnsiString* TextValue(std::string_view name, std::string_view wanted, const TPropertyValue& value) {
    // A matching name with a value of another type also gives nullptr, so the caller passes it on
    // to TWinControl.
    return name == wanted ? std::get_if<AnsiString>(&value) : nullptr;
}
}  // namespace

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox) {}

void TGroupBox::SetCaption(const AnsiString& caption) {
    // Keeps the narrow original, so Caption() needs no conversion back from the widget's text.
    caption_ = caption;
    static_cast<QGroupBox*>(Widget())->setTitle(vcl::ToDisplay(caption));
}

bool TGroupBox::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (const auto* text = TextValue(name, "Caption", value)) {
        SetCaption(*text);
        return true;
    }
    return TWinControl::SetProperty(name, value);
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit) {
    // Qt's own default would cut pasted text at 32767 characters.
    static_cast<QLineEdit*>(Widget())->setMaxLength(std::numeric_limits<int>::max());
}

AnsiString TEdit::Text() const { return vcl::FromDisplay(static_cast<QLineEdit*>(Widget())->text()); }

void TEdit::SetText(const AnsiString& text) {
    static_cast<QLineEdit*>(Widget())->setText(vcl::ToDisplay(text));
}

bool TEdit::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (const auto* text = TextValue(name, "Text", value)) {
        SetText(*text);
        return true;
    }
    return TWinControl::SetProperty(name, value);
}

TButton::TButton(TComponent* owner) : TWinControl(owner, new PushButton) {
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { Click(); });
}

void TButton::SetCaption(const AnsiString& caption) {
    caption_ = caption;
    static_cast<QPushButton*>(Widget())->setText(vcl::ToDisplay(caption));
}

void TButton::Click() { vcl::DispatchEvent(OnClick, this); }

bool TButton::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (const auto* text = TextValue(name, "Caption", value)) {
        SetCaption(*text);
        return true;
    }
    return TWinControl::SetProperty(name, value);
}

bool TButton::SetEvent(std::string_view name, TNotifyEvent handler) {
    if (name != "OnClick")
        return TWinControl::SetEvent(name, std::move(handler));
    OnClick = std::move(handler);
    return true;
}
