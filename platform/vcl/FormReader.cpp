// The reader of stored form layouts.
//
// Layout format: UTF-8 text, one statement per line; leading blanks are ignored, and a line
// whose first non-blank character is '#' is a comment.
//
//     TForm1 Form1 {                     a component: class, name, '{'; the first is the form
//       Left = 192                       integer (decimal, optional '-')
//       AutoConnect = false              true / false
//       Color = clBtnFace                identifier: an enumeration value or a component's name
//       Font.Style = []                  a set of identifiers: [] or [fsBold, fsItalic]
//       Caption = "Form1"                ASCII text: bytes 0x20-0x7E, \" and \\ escaped
//       Text = utf8"新注音輸入法"         UTF-8 text, the same escapes
//       Caption = utf16(82F1 6587)       UTF-16 code units in hexadecimal
//       OnClick = En_Speech_ButtonClick  an event (a name beginning with "On"): a handler's name
//       TEdit Edit1 {                    a nested component; a control's parent is the one
//       }                                around it. Every component is owned by the form.
//     }
//
// Components are created in stored order by registered class name and bound to the form's
// field of the same name; properties are set in stored order. Texts become narrow text in
// the ANSI code page as they are read. Once everything is read, each component's Loaded runs
// in stored order, the form's last. Any unknown class, property, field or handler, and any
// malformed line, is an Exception naming the resource and line.

#include "platform/strings/AsciiText.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/WidgetText.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <string>

namespace vcl {
namespace {

// Called at the start of each layout read; call_once makes the later calls do nothing, even from
// several threads. The form's own class is not listed, because the caller hands over a form that
// already exists.
void RegisterStandardClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClass("TPageControl", [](TComponent* owner) { return new TPageControl(owner); });
        RegisterClass("TTabSheet", [](TComponent* owner) { return new TTabSheet(owner); });
        RegisterClass("TGroupBox", [](TComponent* owner) { return new TGroupBox(owner); });
        RegisterClass("TEdit", [](TComponent* owner) { return new TEdit(owner); });
        RegisterClass("TButton", [](TComponent* owner) { return new TButton(owner); });
    });
}

using strings::TrimBlanks;

// Dots are let through for property names such as Font.Style, so Header has to refuse them in
// component names itself. The casts matter because isalpha and isalnum are undefined for negative
// char values, which UTF-8 bytes can be.
bool IsIdentifier(std::string_view text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    for (const char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

// Makes a single pass over the text. Lines, names and values are views into it, so the text must
// outlive the reader; what the components keep is copied into strings first.
class Reader {
public:
    Reader(TForm& form, const TFormClass& formClass, std::string_view text)
        : form_(form), class_(formClass), text_(text) {}

    // The stack `open` mirrors the nesting of braces: a header pushes, '}' pops, and a property
    // goes to the top. An error leaves the form partly filled, with the components made so far
    // still owned by it.
    void Read() {
        bool formOpened = false;
        std::vector<TComponent*> open;  // the components around the current line
        std::vector<TComponent*> created;
        while (NextLine()) {
            // Tested before the check for text after the form, so blank lines and comments may
            // follow the closing '}'.
            if (line_.empty() || line_.front() == '#')
                continue;
            if (open.empty() && formOpened)
                Fail("text after the form's closing '}'");
            if (line_ == "}") {
                if (open.empty())
                    Fail("'}' without a component to close");
                open.pop_back();
                continue;
            }
            // A line counts as a header by its last character alone. A quoted text that holds a
            // brace is not mistaken for one, since it ends with its quote.
            if (line_.back() == '{') {
                const auto [className, name] = Header();
                if (!formOpened) {
                    if (className != class_.className)
                        Fail("the layout is of class \"" + std::string(className) + "\", not \"" +
                             std::string(class_.className) + "\"");
                    form_.SetName(AnsiString(name));
                    formOpened = true;
                    open.push_back(&form_);
                } else {
                    TComponent* component = Create(className, name, open.back());
                    created.push_back(component);
                    open.push_back(component);
                }
                continue;
            }
            // Only reached before the form's header: once the form has been closed, the check
            // above has already failed.
            if (open.empty())
                Fail("a property outside any component");
            Property(*open.back());
        }
        if (!formOpened)
            Fail("no form in the layout");
        if (!open.empty())
            Fail("missing '}' at the end");
        // Loaded may refer to components stored later, so it waits until the whole text is read.
        // No line fits an error by then, so only the resource's name is put before the message.
        try {
            for (TComponent* component : created)
                component->Loaded();
            form_.Loaded();
        } catch (const Exception& e) {
            throw Exception(AnsiString(std::string(class_.resourceName) + ": " + e.Message().c_str()));
        }
    }

private:
    // Moves to the next line and counts it, blank lines and comments included, so the first line
    // is 1. A line feed at the very end of the text starts no further line, and trimming also
    // drops the '\r' of CRLF endings.
    bool NextLine() {
        if (pos_ >= text_.size())
            return false;
        const auto end = text_.find('\n', pos_);
        const auto raw =
            text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++lineNumber_;
        line_ = TrimBlanks(raw);
        return true;
    }

    // Being noreturn lets Handler and Value end in a call to it without a return statement.
    [[noreturn]] void Fail(const std::string& why) const {
        throw Exception(AnsiString(std::string(class_.resourceName) + " line " + std::to_string(lineNumber_) +
                                   ": " + why));
    }

    // "TEdit Edit1 {" loses its brace, then splits at the first space into "TEdit" and "Edit1". A
    // lone "{" or a missing name leaves an empty part, which IsIdentifier refuses.
    std::pair<std::string_view, std::string_view> Header() const {
        const std::string_view body = TrimBlanks(line_.substr(0, line_.size() - 1));
        const auto space = body.find(' ');
        const std::string_view className = body.substr(0, space);
        const std::string_view name =
            space == std::string_view::npos ? std::string_view() : TrimBlanks(body.substr(space));
        if (!IsIdentifier(className) || !IsIdentifier(name) || name.find('.') != std::string_view::npos)
            Fail("expected \"Class Name {\"");
        return {className, name};
    }

    TComponent* Create(std::string_view className, std::string_view name, TComponent* around) {
        // Must come before the new component is created and named, or the search would find that
        // component itself.
        if (form_.FindComponent(name))
            Fail("a second component named \"" + std::string(name) + "\"");
        const TPublishedField* field = nullptr;
        for (const auto& candidate : class_.fields)
            if (candidate.name == name)
                field = &candidate;
        if (!field)
            Fail("the form has no field \"" + std::string(name) + "\"");
        // With the form as owner from the start, a component that fails one of the checks below is
        // still destroyed along with the form.
        TComponent* component = CreateComponentByClassName(className, &form_);
        if (!component)
            Fail("unknown class \"" + std::string(className) + "\"");
        component->SetName(AnsiString(name));
        if (!field->bind(form_, component))
            Fail("field \"" + std::string(name) + "\" cannot hold a " + std::string(className));
        // The parent is set before any of the control's property lines are read, because
        // SetTabOrder does nothing without one. A component that is not a control skips this, and
        // what surrounds it does not matter.
        if (auto* control = dynamic_cast<TControl*>(component)) {
            auto* parent = dynamic_cast<TWinControl*>(around);
            if (!parent || !parent->AcceptsControls())
                Fail("control \"" + std::string(name) + "\" cannot be placed inside " +
                     std::string(around->Name().view()));
            control->SetParent(parent);
        }
        return component;
    }

    void Property(TComponent& component) {
        // Splits at the first '=', so the value may hold more of them: Caption = "a=b" gives the
        // name Caption and the value "a=b".
        const auto equals = line_.find('=');
        if (equals == std::string_view::npos)
            Fail("expected \"Property = value\"");
        const std::string_view name = TrimBlanks(line_.substr(0, equals));
        const std::string_view value = TrimBlanks(line_.substr(equals + 1));
        if (!IsIdentifier(name))
            Fail("bad property name \"" + std::string(name) + "\"");
        if (name.starts_with("On")) {
            if (!IsIdentifier(value))
                Fail("event " + std::string(name) + " needs a handler's name");
            if (!component.SetEvent(name, Handler(value)))
                Fail("unknown event \"" + std::string(name) + "\" of " +
                     std::string(component.Name().view()));
            return;
        }
        // SetProperty answers false both for an unknown name and for a value of the wrong kind, so
        // the message has to name both.
        if (!component.SetProperty(name, Value(value)))
            Fail("unknown property \"" + std::string(name) + "\" of " + std::string(component.Name().view()) +
                 ", or a value of the wrong kind");
    }

    TNotifyEvent Handler(std::string_view name) const {
        for (const auto& method : class_.methods)
            if (method.name == name)
                return method.bind(form_);
        Fail("the form has no handler \"" + std::string(name) + "\"");
    }

    // Picks the kind of value by how the text begins. true and false must be tested before
    // identifiers, since IsIdentifier would accept them too.
    TPropertyValue Value(std::string_view text) const {
        if (text == "true" || text == "false")
            return text == "true";
        if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
            // Parsing into 32 bits refuses numbers that the properties' later casts to int could
            // not hold: 2147483648 fails here. So do "-" alone and "12px", where parsing stops
            // before the end.
            std::int32_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                Fail("bad integer \"" + std::string(text) + "\"");
            return std::int64_t{number};
        }
        if (text.starts_with('"'))
            return NarrowFromWide(Quoted(text, true));
        // Drops only the four characters of utf8, so Quoted gets the opening quote in both forms.
        if (text.starts_with("utf8\""))
            return NarrowFromWide(Quoted(text.substr(4), false));
        // Takes off the six characters before the units and the ')' after them: utf16(82F1 6587)
        // is 16 long, and the 9 from position 6 are "82F1 6587".
        if (text.starts_with("utf16(") && text.ends_with(')'))
            return NarrowFromWide(HexUnits(text.substr(6, text.size() - 7)));
        if (text.starts_with('[') && text.ends_with(']'))
            return Set(text.substr(1, text.size() - 2));
        if (IsIdentifier(text))
            return TIdentifier{AnsiString(text)};
        Fail("bad value \"" + std::string(text) + "\"");
    }

    // Takes the text with both its quotes and walks only what lies between them. The size check
    // catches a lone '"', which both starts and ends with a quote.
    std::u16string Quoted(std::string_view text, bool asciiOnly) const {
        if (text.size() < 2 || !text.ends_with('"'))
            Fail("unterminated text");
        std::string bytes;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '"')
                Fail("unescaped '\"' in text");
            if (c == '\\') {
                // The bound keeps an escape from using up the closing quote: in "a\" the backslash
                // is at 2 of 4 characters, so 2 + 2 >= 4 fails.
                if (i + 2 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\'))
                    Fail("bad escape in text");
                c = text[++i];
            }
            if (asciiOnly && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E))
                Fail("plain text must be ASCII; write utf8\"...\" or utf16(...)");
            bytes += c;
        }
        return WideFromUtf8(bytes);
    }

    std::u16string HexUnits(std::string_view text) const {
        std::u16string units;
        while (!(text = TrimBlanks(text)).empty()) {
            const std::string_view unit = text.substr(0, text.find(' '));
            std::uint16_t value = 0;
            const auto [end, error] = std::from_chars(unit.data(), unit.data() + unit.size(), value, 16);
            // The length is checked apart from the parsing, which would accept "41". "0x41" has
            // four characters but fails because parsing stops at the 'x'. A character beyond
            // U+FFFF is written as its two surrogate units.
            if (unit.size() != 4 || error != std::errc() || end != unit.data() + unit.size())
                Fail("utf16(...) holds four-digit hexadecimal code units");
            units += static_cast<char16_t>(value);
            text.remove_prefix(unit.size());
        }
        return units;
    }

    // Takes one name off the front per turn, so [] gives an empty set. An empty item between two
    // commas, as in [fsBold,,fsItalic], is refused.
    TIdentifierSet Set(std::string_view text) const {
        TIdentifierSet set;
        while (!(text = TrimBlanks(text)).empty()) {
            const auto comma = text.find(',');
            const std::string_view item = TrimBlanks(text.substr(0, comma));
            if (!IsIdentifier(item))
                Fail("bad set element \"" + std::string(item) + "\"");
            set.names.emplace_back(item);
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        return set;
    }

    TForm& form_;
    const TFormClass& class_;
    std::string_view text_;
    // Start of the next unread line; equal to the text's size once the last line has been taken.
    size_t pos_ = 0;
    int lineNumber_ = 0;
    // The current line, trimmed; replaced at each NextLine.
    std::string_view line_;
};

}  // namespace

// A missing resource throws before the form is touched, and the message has no line number because
// nothing has been read.
void ReadFormLayout(TForm& form, const TFormClass& formClass) {
    const auto text = FindResource(formClass.resourceName);
    if (!text)
        throw Exception(AnsiString("Resource " + std::string(formClass.resourceName) + " not found"));
    ReadFormLayoutText(form, formClass, *text);
}

// The classes must be registered before reading starts, because Create looks them up by name and
// fails on an unknown one.
void ReadFormLayoutText(TForm& form, const TFormClass& formClass, std::string_view text) {
    RegisterStandardClasses();
    Reader(form, formClass, text).Read();
}

}  // namespace vcl
