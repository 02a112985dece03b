/*
 * Joins the main window to its layout and to the speech code. A table pairs names with the members
 * of TForm1, and a button click sends the text of Edit1 through a one-line method to a function in
 * namespace speech, along with SpVoice1. Edit1 and SpVoice1 start out null and must be set before
 * a click arrives.
 */
#include "app/Unit1.h"

#include "speech/Speaking.h"
#include "textconv/Big5ToGB.h"

TForm1* Form1 = nullptr;

template <> const vcl::TFormClass& vcl::FormClassOf<TForm1>() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const TFormClass formClass{
        "TForm1",
        "TFORM1",
        {
            PublishedField("PageControl1", &TForm1::PageControl1),
            PublishedField("TabSheet1", &TForm1::TabSheet1),
            PublishedField("TabSheet2", &TForm1::TabSheet2),
            PublishedField("GroupBox1", &TForm1::GroupBox1),
            PublishedField("Edit1", &TForm1::Edit1),
            PublishedField("En_Speech_Button", &TForm1::En_Speech_Button),
            PublishedField("GB_Speech_Button", &TForm1::GB_Speech_Button),
            PublishedField("SpVoice1", &TForm1::SpVoice1),
        },
        {
            PublishedMethod("FormCreate", &TForm1::FormCreate),
            PublishedMethod("En_Speech_ButtonClick", &TForm1::En_Speech_ButtonClick),
            PublishedMethod("GB_Speech_ButtonClick", &TForm1::GB_Speech_ButtonClick),
        },
    };
    return formClass;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

TForm1::~TForm1() {}

void TForm1::FormCreate(TComponent*) {}

// The leading :: is needed: without it the name would find this method and call itself without
// end.
AnsiString TForm1::Big5ToGB(const AnsiString& text) { return ::Big5ToGB(text); }

WideString TForm1::Big5ToGBUnicode(const AnsiString& text) { return ::Big5ToGBUnicode(text); }

void TForm1::EN_Speech(const AnsiString& text) { speech::EN_Speech(*SpVoice1, text); }

void TForm1::GB_Speech(const AnsiString& text) { speech::GB_Speech(*SpVoice1, text); }

void TForm1::En_Speech_ButtonClick(TComponent*) { EN_Speech(Edit1->Text()); }

void TForm1::GB_Speech_ButtonClick(TComponent*) { GB_Speech(Edit1->Text()); }
