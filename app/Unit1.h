#pragma once
// The main window: a text box and two buttons that read its text aloud.

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "speech/SpVoice.h"

class TForm1 : public TForm {
public:
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TTabSheet* TabSheet2 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TEdit* Edit1 = nullptr;
    TButton* En_Speech_Button = nullptr;
    TButton* GB_Speech_Button = nullptr;
    TSpVoice* SpVoice1 = nullptr;

    void FormCreate(TComponent* Sender);
    AnsiString Big5ToGB(const AnsiString& text);
    WideString Big5ToGBUnicode(const AnsiString& text);
    void EN_Speech(const AnsiString& text);
    void GB_Speech(const AnsiString& text);
    void En_Speech_ButtonClick(TComponent* Sender);
    void GB_Speech_ButtonClick(TComponent* Sender);

    explicit TForm1(TComponent* Owner);
    ~TForm1() override;
};

// The main window's layout is the resource "TFORM1".
namespace vcl {
template <> const TFormClass& FormClassOf<TForm1>();
}

extern TForm1* Form1;
