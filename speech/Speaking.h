#pragma once
// The two speaking operations of the main window, on its voice component.

#include "platform/strings/Strings.h"

class TSpVoice;

namespace speech {

// Speaks `text` (narrow, in the ANSI code page) with the voice "Microsoft Mary" when installed.
void EN_Speech(TSpVoice& voice, const AnsiString& text);
// Speaks `text` (Big5) converted to Simplified Chinese, with "Microsoft Simplified Chinese".
void GB_Speech(TSpVoice& voice, const AnsiString& text);

// Makes "TSpVoice" creatable from a stored layout.
void RegisterSpeechComponents();

}  // namespace speech
