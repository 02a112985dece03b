#include "platform/vcl/Forms.h"

#include "platform/com/Com.h"
#include "platform/vcl/FontFallback.h"
#include "platform/vcl/QtThreads.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/WidgetText.h"
#include "platform/win/ProgramFile.h"
#include "platform/win/WinUser.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QIcon>
#include <QLibraryInfo>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

TApplication* Application = nullptr;

namespace {
// The frame of a sizeable window where the layouts were made: 4-pixel borders and a caption
// bar, 8 pixels across and 34 down. Under X the window manager draws its own frame around the
// client area, so this only turns the stored outer size into the client size.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 34;

class FormWidget : public QWidget {
public:
    explicit FormWidget(std::function<void()> closed) : closed_(std::move(closed)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        closed_();
    }

private:
    std::function<void()> closed_;
};

// To a screen reader a form is a window of its own ("frame", as a main window is); Qt makes a
// plain top-level widget a "filler", which screen readers pass over. Qt's Border role is read
// as a frame too. Its Window role is not used: Qt 6.4's at-spi bridge gives extents in window
// coordinates by moving only the top left corner of each control by the nearest Window's
// position, so every size in the window would grow by where the window stands.
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
    if (auto* form = dynamic_cast<FormWidget*>(object))
        return new QAccessibleWidget(form, QAccessible::Border);
    return nullptr;
}

// Qt's Wayland platform is a Debian package of its own, qt6-wayland. Qt without it falls back
// on X where there is an X server; in a Wayland session without one it aborts, saying only that
// reinstalling the program may help.
bool WaylandOnlyWithoutQtWayland() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "wayland")
        return false;
    QStringList dirs = {QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
    for (const QString& dir : qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts))
        dirs.append(dir + "/platforms");
    dirs.append(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const QString& dir : dirs)
        if (!dir.isEmpty() && !QDir(dir).entryList({"libqwayland-*.so"}, QDir::Files).isEmpty())
            return false;
    return true;
}

QColor ToQColor(TColor color) {
    const QPalette palette = QApplication::palette();
    switch (color) {
    case clBtnFace:
        return palette.color(QPalette::Button);
    case clWindowText:
        return palette.color(QPalette::WindowText);
    default:
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

void ShowErrorBox(const Exception& error, const AnsiString& caption) {
    MessageBoxA(nullptr, error.Message().c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

// From inside a catch block: an error that is not an Exception is shown with no text.
void ShowErrorInFlight(const AnsiString& caption) {
    try {
        throw;
    } catch (const Exception& error) {
        ShowErrorBox(error, caption);
    } catch (...) {
        ShowErrorBox(Exception(AnsiString()), caption);
    }
}
}  // namespace

namespace vcl {
void DispatchEvent(const TNotifyEvent& handler, TComponent* sender) {
    if (!handler)
        return;
    try {
        handler(sender);
    } catch (...) {
        try {
            if (Application)
                Application->HandleException(sender);
            else
                ShowErrorInFlight(AnsiString());
        } catch (...) {
            // The error display itself failed; nothing is left to show it with, and nothing
            // may be thrown back into Qt.
        }
    }
}
}  // namespace vcl

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWidget([this] { Closed(); })) {
    font_.OnChange = [this] { ApplyFont(); };
    ApplyFont();
}

TForm::~TForm() {
    // The controls go while the window is still whole; their widgets are children of it.
    DestroyComponents();
    if (Application)
        Application->FormDestroyed(this);
}

void TForm::SetCaption(const AnsiString& caption) {
    caption_ = caption;
    Widget()->setWindowTitle(vcl::ToDisplay(caption));
}

int TForm::ClientWidth() const { return Widget()->width(); }
int TForm::ClientHeight() const { return Widget()->height(); }

void TForm::ApplyBounds() {
    Widget()->move(Left(), Top());
    Widget()->resize(std::max(Width(), kFrameWidth) - kFrameWidth,
                     std::max(Height(), kFrameHeight) - kFrameHeight);
}

void TForm::ApplyFont() {
    QFont font;
    font.setFamilies(vcl::FamiliesForCodePage(vcl::ToDisplay(font_.Name())));
    font.setPixelSize(std::max(std::abs(font_.Height()), 1));
    font.setBold(font_.Bold());
    font.setItalic(font_.Italic());
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Window, ToQColor(color_));
    palette.setColor(QPalette::WindowText, ToQColor(font_.Color()));
    Widget()->setPalette(palette);
    Widget()->setFont(font);
}

bool TForm::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name.starts_with("Font."))
        return font_.SetProperty(name.substr(5), value);
    if (const auto* text = std::get_if<AnsiString>(&value); text && name == "Caption") {
        SetCaption(*text);
        return true;
    }
    if (const auto* id = std::get_if<TIdentifier>(&value); id && name == "Color") {
        const auto color = ColorFromIdentifier(id->name.view());
        if (color) {
            color_ = *color;
            ApplyFont();
        }
        return color.has_value();
    }
    if (const auto* number = std::get_if<std::int64_t>(&value); number && *number > 0) {
        if (name == "PixelsPerInch") {
            pixelsPerInch_ = static_cast<int>(*number);
            return true;
        }
        if (name == "TextHeight") {
            textHeight_ = static_cast<int>(*number);
            return true;
        }
    }
    return TWinControl::SetProperty(name, value);
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
    if (name != "OnCreate")
        return TWinControl::SetEvent(name, std::move(handler));
    OnCreate = std::move(handler);
    return true;
}

void TForm::Loaded() {
    const QScreen* screen = Widget()->screen() ? Widget()->screen() : QGuiApplication::primaryScreen();
    const int screenPpi = screen ? qRound(screen->logicalDotsPerInch()) : pixelsPerInch_;
    if (screenPpi != pixelsPerInch_)
        font_.SetHeight(vcl::MulDiv(font_.Height(), screenPpi, pixelsPerInch_));
    if (textHeight_ > 0) {
        const int shown = QFontMetrics(Widget()->font()).boundingRect(QStringLiteral("0")).height();
        if (shown != textHeight_)
            ScaleControls(shown, textHeight_);
    }
    TabOrderChanged();
}

void TForm::TabOrderChanged() {
    std::vector<QWidget*> chain;
    AppendTabChain(chain);
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::Show() {
    Widget()->show();
    // Like a dialog, a newly shown form gives the keyboard to its first control in tab order.
    if (!Widget()->focusWidget()) {
        std::vector<QWidget*> chain;
        AppendTabChain(chain);
        for (QWidget* widget : chain)
            if (widget->isEnabled() && widget->isVisibleTo(Widget()) &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
    }
}

void TForm::Close() { Widget()->close(); }

bool TForm::Visible() const { return Widget()->isVisible(); }

void TForm::HandleNeeded() { Widget()->winId(); }

void TForm::Closed() {
    if (Application && Application->IsMainForm(this))
        Application->Terminate();
}

struct TApplication::Qt {
    std::unique_ptr<QApplication> owned;
};

TApplication::TApplication() : TComponent(nullptr), qt_(new Qt) {
    assert(!Application && "one application object per program");
    Application = this;
    if (!QCoreApplication::instance()) {
        if (WaylandOnlyWithoutQtWayland()) {
            std::fprintf(stderr,
                         "%s: no window can be opened: this Wayland session has no X server, and Qt's "
                         "Wayland platform is not installed. Install the package qt6-wayland.\n",
                         win::ProgramFile().stem().c_str());
            std::exit(EXIT_FAILURE);
        }
        // The program reads no command line; Qt only gets the program's own path.
        static std::string path = win::ProgramFile().string();
        static char* argv[] = {path.data(), nullptr};
        static int argc = 1;
        vcl::WatchQtThreads();
        qt_->owned = std::make_unique<QApplication>(argc, argv);
    }
    // Before any form: the speech service's helper, started with the first form, takes threads too.
    vcl::StartPoolThreads();
    QApplication::setQuitOnLastWindowClosed(false);
    QAccessible::installFactory(FormAccessible);  // Qt keeps one of each factory
    // A presenter installed before the program started (a scripted session's) keeps answering.
    if (auto scripted = win::SetMessageBoxPresenter(vcl::ShowMessageBox))
        win::SetMessageBoxPresenter(std::move(scripted));
    win::SetWindowThreadPoster([](std::function<void()> call) {
        // The application object outlives every thread that posts: the forms' components
        // (the speech worker among them) are gone before it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), ::Qt::QueuedConnection);
    });
    // Message boxes and other windows without a font of their own draw with this one.
    QFont font = QApplication::font();
    if (const QStringList families = vcl::FamiliesForCodePage(font.family()); families.size() > 1) {
        font.setFamilies(families);
        QApplication::setFont(font);
    }
    if (const auto icon = vcl::FindResource("MAINICON")) {
        QPixmap pixmap;
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(icon->data()),
                                static_cast<uint>(icon->size())))
            QApplication::setWindowIcon(QIcon(pixmap));
    }
}

TApplication::~TApplication() {
    // Program end: the forms (and what they own) go first, COM after them.
    DestroyComponents();
    mainForm_ = nullptr;
    win::SetWindowThreadPoster({});
    if (comOpened_)
        CoUninitialize();
    Application = nullptr;
}

void TApplication::Initialize() {
    if (!comOpened_)
        comOpened_ = SUCCEEDED(CoInitialize(nullptr));
}

void TApplication::CreateFormOf(const std::function<TForm*()>& make, const vcl::TFormClass& formClass,
                                const std::function<void(TForm*)>& setReference) {
    TForm* form = make();
    setReference(form);
    try {
        vcl::ReadFormLayout(*form, formClass);
        if (form->OnCreate)
            form->OnCreate(form);
        if (!mainForm_) {
            mainForm_ = form;
            form->HandleNeeded();
        }
    } catch (...) {
        setReference(nullptr);
        TComponent::Destroy(form);
        throw;
    }
}

void TApplication::Run() {
    if (!mainForm_)
        return;
    terminated_ = false;
    mainForm_->Show();
    if (!terminated_ && mainForm_ && mainForm_->Visible())
        QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::quit();
}

void TApplication::ShowException(const Exception& error) { ShowErrorBox(error, Title()); }

void TApplication::HandleException(TComponent*) { ShowErrorInFlight(Title()); }

AnsiString TApplication::Title() const { return AnsiString(win::ProgramFile().stem().string()); }
