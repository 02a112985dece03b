// Any text handed to the layout reader must give a form or an Exception: never a crash, a
// hang or an error of another kind. The main window's own class is used, so the fields,
// handlers and component classes are the ones a real layout meets.
#include "app/Unit1.h"
#include "platform/vcl/Forms.h"
#include "speech/Speaking.h"

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
// Qt needs its application object before the first widget; the argument vector outlives it.
QApplication& QtApplication() {
    static int argc = 1;
    static char name[] = "fuzz_layout";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QtApplication();
    speech::RegisterSpeechComponents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto* form = new TForm1(nullptr);
    try {
        vcl::ReadFormLayoutText(*form, vcl::FormClassOf<TForm1>(), text);
    } catch (const Exception&) {
        // A refused layout is the expected answer to most inputs.
    }
    TComponent::Destroy(form);
    return 0;
}
