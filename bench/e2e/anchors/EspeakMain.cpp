// The stall anchor: a speech engine driven on the GUI thread, each click speaking the text
// to the end before the event loop goes on.
#include "bench/e2e/anchors/AnchorForm.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <espeak-ng/speak_lib.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool ready = false;
    const auto form = anchor::BuildForm([&ready](int button, const char* text) {
        if (!ready) {
            ready = espeak_Initialize(AUDIO_OUTPUT_SYNCH_PLAYBACK, 0, nullptr, 0) > 0;
            if (!ready) {
                std::fprintf(stderr, "espeak anchor: no engine\n");
                return;
            }
        }
        espeak_SetVoiceByName(button == 0 ? "en-us" : "cmn-latn-pinyin");
        espeak_SetParameter(espeakRATE, button == 0 ? 157 : 141, 0);
        espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        espeak_Synchronize();
    });
    form->show();
    const int status = app.exec();
    if (ready)
        espeak_Terminate();
    return status;
}
