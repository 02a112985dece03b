/*
 * Runs the program from registration to exit: both registrations come before the protected block,
 * and whatever is thrown inside that block reaches ShowException before 0 is returned.
 */
#include "app/Program.h"

#include "app/Unit1.h"
#include "platform/speechsvc/SpeechService.h"
#include "speech/Speaking.h"

int app::ProgramEntry() {
    TApplication application;  // outlives the protected block: its end is the program's end
    RegisterSpeechService();
    speech::RegisterSpeechComponents();
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (...) {
        try {
            // ShowException takes an Exception, so a throw of another type is replaced by one with
            // an empty message.
            throw Exception(AnsiString());
        } catch (const Exception& error) {
            Application->ShowException(error);
        }
    }
    return 0;
}
