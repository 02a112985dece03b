// The voice component: connecting, failure reports with the user's answers, events, and
// letting go of the service.

#include "speech/SpVoice.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/WinUser.h"
#include "speech/Speaking.h"
#include "tests/speech/BindingTest.h"
#include "tests/speech/QuestionBoxes.h"
#include "tests/speech/RecordingVoice.h"

#include <atomic>
#include <gmock/gmock.h>
#include <memory>
#include <thread>

using fixture::LineOf;
using fixture::QuestionBoxes;
using fixture::RecordingVoiceClass;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Log = std::vector<std::string>;

using fixture::VoicePtr;

namespace {

// Runs TSpVoice against a RecordingVoiceClass registered as the speech service, with QuestionBoxes
// giving the user's answers. A test scripts the statuses the service returns, makes a request or
// connects, and then compares the boxes shown, the calls logged and the exception raised. Two
// kinds of error are kept apart: a failed call on a connected object asks the user and may raise
// EOleException, while a failure to obtain the object raises EOleSysError without a box. The class
// has to be registered before the component connects, since that is when the object is looked up.
const std::string kPrompt = "\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug";

// What CheckStatus reports for `expression` failing with E_FAIL at its check in `file`, and
// the box that shows it.
std::string Report(const std::string& expression, const std::string& file = "speech/SpVoice.cpp") {
    // The line number is looked up in the source when the tests run, so code may move within the
    // file without breaking these texts. The expression itself must match the source character for
    // character.
    return "'" + expression + "': The operation failed.\r\n @ " + file + "/" +
           std::to_string(LineOf(file, "\"" + expression + "\""));
}
// The box shows the report with the prompt, while the exception's message is the report alone;
// hence the two helpers.
std::string Failed(const std::string& expression, const std::string& file = "speech/SpVoice.cpp") {
    return Report(expression, file) + kPrompt;
}
const std::string kAssertionAt =
    "speech/ComInterface.h/" +
    std::to_string(LineOf("speech/ComInterface.h", "ReportAssertion(\"intf != 0\""));
// Strings at namespace scope are initialised in the order they are written, so kPrompt and
// kAssertionAt have to stay above this line.
const std::string kMissing = "intf != 0 @ " + kAssertionAt + kPrompt;

const std::string kGetVoices = "this->GetVoices(RequiredAttributes, OptionalAttributes, "
                               "(Speechlib_tlb::ISpeechObjectTokens**)&ObjectTokens)";
const std::string kCount = "this->get_Count((long*)&Count)";
const std::string kItem = "this->Item(Index, (Speechlib_tlb::ISpeechObjectToken**)&Token)";
const std::string kDescription = "this->GetDescription(Locale, (BSTR*)&Description)";
const std::string kSpeak = "this->Speak(Text, Flags, (long*)&StreamNumber)";
const std::string kQuery = "src->QueryInterface(GetIID(), (LPVOID*)(&intf))";

// The calls made when no voice was chosen: volume, rate and text still go out, with no
// putref_Voice before them.
const Log kTail = {"put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"};
// The head is taken by value, so a shared list such as `one` can be extended in several cases
// without changing.
Log With(Log head, const Log& tail = kTail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Boxes and calls are complete lists, compared in order and in length, so an extra box or call
// fails a case just as a missing one does.
struct FailureCase {
    const char* name;
    std::map<std::string, HRESULT> statuses;
    std::deque<int> answers;  // unscripted boxes are answered No
    std::vector<std::string> boxes;
    Log calls;
    std::string raised;  // the EOleException's message; empty when none
};

using Binding = fixture::BindingTest;

// English with voices {"Microsoft Mary", "Microsoft Mary"}, each failing call answered in turn.
TEST_F(Binding, FailuresAndAnswers) {
    // The calls up to the first matching description. The search stops there, so the second Mary
    // is not examined.
    const Log one = {"GetVoices(null,null)", "get_Count", "Item(0)", "GetDescription(token0,0)"};
    // The log shows how far each failure lets the request run. With Item failing and two voices,
    // No gives get_Count, Item(0), get_Count, Item(1), get_Count: the count is read again before
    // each step, and the last reading, 2, ends the search. Yes ends the request at the failing
    // call, so nothing after it is logged. A failed GetVoices leaves no list to call, which is why
    // get_Count is missing from the log and the assertion box appears instead.
    const FailureCase cases[] = {
        {"GetVoices, No: the missing list asserts, then holds no voice",
         {{"GetVoices", E_FAIL}},
         {},
         {Failed(kGetVoices), kMissing},
         With({"GetVoices(null,null)"}),
         ""},
        {"GetVoices, Yes",
         {{"GetVoices", E_FAIL}},
         {IDYES},
         {Failed(kGetVoices)},
         {"GetVoices(null,null)"},
         Report(kGetVoices)},
        {"GetVoices, No; assertion, Yes",
         {{"GetVoices", E_FAIL}},
         {IDNO, IDYES},
         {Failed(kGetVoices), kMissing},
         {"GetVoices(null,null)"},
         "intf != 0 failed - " + kAssertionAt},
        {"Count, No: counts 0",
         {{"get_Count", E_FAIL}},
         {IDNO},
         {Failed(kCount)},
         With({"GetVoices(null,null)", "get_Count"}),
         ""},
        {"Count, Cancel: goes on as after No",
         {{"get_Count", E_FAIL}},
         {IDCANCEL},
         {Failed(kCount)},
         With({"GetVoices(null,null)", "get_Count"}),
         ""},
        {"Count, Yes",
         {{"get_Count", E_FAIL}},
         {IDYES},
         {Failed(kCount)},
         {"GetVoices(null,null)", "get_Count"},
         Report(kCount)},
        {"Item, No: no token, the search goes on",
         {{"Item", E_FAIL}},
         {},
         {Failed(kItem), Failed(kItem)},
         With({"GetVoices(null,null)", "get_Count", "Item(0)", "get_Count", "Item(1)", "get_Count"}),
         ""},
        {"GetDescription, No: no match, the search goes on",
         {{"GetDescription", E_FAIL}},
         {},
         {Failed(kDescription), Failed(kDescription)},
         With({"GetVoices(null,null)", "get_Count", "Item(0)", "GetDescription(token0,0)", "get_Count",
               "Item(1)", "GetDescription(token1,0)", "get_Count"}),
         ""},
        {"GetDescription, Yes: ends before any setter",
         {{"GetDescription", E_FAIL}},
         {IDYES},
         {Failed(kDescription)},
         one,
         Report(kDescription)},
        {"Speak, No: ends normally",
         {{"Speak", E_FAIL}},
         {},
         {Failed(kSpeak)},
         With(one, {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}),
         ""},
        {"Speak, Yes: the chosen voice stays set",
         {{"Speak", E_FAIL}},
         {IDYES},
         {Failed(kSpeak)},
         With(one, {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}),
         Report(kSpeak)},
        {"setters' statuses are not examined",
         {{"putref_Voice", E_FAIL}, {"put_Volume", E_INVALIDARG}, {"put_Rate", E_INVALIDARG}},
         {},
         {},
         With(one, {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}),
         ""},
        {"status 1 is not reported",
         {{"GetVoices", S_FALSE},
          {"get_Count", S_FALSE},
          {"Item", S_FALSE},
          {"GetDescription", S_FALSE},
          {"Speak", S_FALSE}},
         {},
         {},
         With(one, {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVoiceClass voices({{u"Microsoft Mary", u"Microsoft Mary"}, c.statuses, true});
        QuestionBoxes boxes(c.answers);
        // Declared after the class and the boxes, so it is destroyed first and lets go of the
        // voice object while the class is still registered.
        VoicePtr voice(new TSpVoice(nullptr));
        // Stays empty when nothing is raised, which is what the cases without an error expect.
        std::string raised;
        try {
            speech::EN_Speech(*voice, "Hi");
        } catch (const EOleException& e) {
            raised = e.Message().c_str();
        }
        std::vector<std::string> shown;
        for (const auto& box : boxes.Shown())
            shown.push_back(box.text);
        // Compared as whole lists, so the order of the boxes counts: the failed GetVoices has to
        // be reported before the assertion it leads to.
        EXPECT_THAT(shown, ElementsAreArray(c.boxes));
        EXPECT_THAT(voices.Log(), ElementsAreArray(c.calls));
        EXPECT_EQ(raised, c.raised);
    }
}

// After Yes the component stays connected: the next request reuses the voice object.
TEST_F(Binding, StaysConnectedAfterYes) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {{"Speak", E_FAIL}}, true});
    QuestionBoxes boxes({IDYES});
    VoicePtr voice(new TSpVoice(nullptr));
    EXPECT_THROW(speech::EN_Speech(*voice, "Hi"), EOleException);
    // Speak fails again here, because a scripted status is answered every time. The single IDYES
    // is used up by now, so this box gets No and the call returns normally.
    speech::EN_Speech(*voice, "Hi");
    EXPECT_EQ(voices.VoicesCreated(), 1);
}

// A voice object refusing ISpeechVoice: the query is reported; let pass, there is no default
// interface, so every operation tries to connect again and meets the assertion instead of
// calling through nothing.
TEST_F(Binding, RefusedInterfaceLetPass) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {{"QueryInterface(ISpeechVoice)", E_FAIL}}, true});
    QuestionBoxes boxes;
    VoicePtr voice(new TSpVoice(nullptr));
    // Nothing is raised, because every box here is answered No.
    speech::EN_Speech(*voice, "Hi");
    const std::string query = Failed(kQuery, "speech/ComInterface.h");
    const std::string& missing = kMissing;
    std::vector<std::string> shown;
    for (const auto& box : boxes.Shown())
        shown.push_back(box.text);
    // GetVoices, then the missing list's Count, then volume, rate and Speak.
    EXPECT_THAT(shown, ElementsAre(query, missing, missing, query, missing, query, missing, query, missing));
    // Four connection attempts, one each for GetVoices, volume, rate and Speak. The list's Count
    // asserts without a new query, since it is the list that is missing there. No other call is
    // logged because there was no interface to make it through.
    EXPECT_EQ(voices.Log(), Log(4, "QueryInterface(ISpeechVoice)"));
}

// Without the service: the error display's text, no question box, and the next request tries again.
TEST_F(Binding, ServiceNotRegistered) {
    QuestionBoxes boxes;
    VoicePtr voice(new TSpVoice(nullptr));
    // The second round shows that a failed attempt leaves the component able to try again and to
    // report the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            speech::EN_Speech(*voice, "Hi");
            ADD_FAILURE() << "no error without the service";
        } catch (const EOleException&) {
            ADD_FAILURE() << "a question-box error without the service";
        } catch (const EOleSysError& e) {
            // The status report in ReportsTest.cpp shows this system text with its full stop and
            // line break; here both have been trimmed.
            EXPECT_EQ(std::string(e.Message().c_str()), "The class is not registered");
            EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());

    // The same component is used again, now that the class exists. One object created shows that
    // the two failures before it did not block a later connection.
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, true});
    speech::EN_Speech(*voice, "Hi");
    EXPECT_EQ(voices.VoicesCreated(), 1);
}

// A creation failure is named by the system's text, trimmed at its end, or by its number.
TEST_F(Binding, CreationFailureMessages) {
    // The number appears as eight lower-case hex digits here, unlike the upper-case ones in a
    // status report. Trimming takes blanks and full stops from the end together, so "away. .. "
    // becomes "away". Where char is signed, the Big5 bytes are negative and compare below a blank,
    // so a trim that tests plain char values would eat the whole text.
    const struct {
        HRESULT status;
        const char* systemText;  // nullptr: the system has none
        const char* message;
    } cases[] = {
        {HRESULT(0x8004ABCD), nullptr, "OLE error 8004abcd"},
        {HRESULT(0x8004ABCE), "The voice went away. .. ", "The voice went away"},
        {HRESULT(0x8004ABCF), "\xA4\xA4\xA4\xE5", "\xA4\xA4\xA4\xE5"},  // Big5 bytes, not blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Added before connecting, so that the text can be found when the error message is built.
        // The case without a text has to fall back to the number.
        if (c.systemText) {
            const win::SystemMessage text{c.status, c.systemText};
            win::AddSystemMessages({&text, 1});
        }
        RecordingVoiceClass voices({{}, {{"CreateInstance", c.status}}, true});
        QuestionBoxes boxes;
        VoicePtr voice(new TSpVoice(nullptr));
        try {
            // Connects directly instead of through a speaking request, so the creation failure is
            // the first thing to happen.
            voice->Connect();
            ADD_FAILURE() << "no error";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(std::string(e.Message().c_str()), c.message);
            EXPECT_EQ(e.ErrorCode(), c.status);
        }
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// Where the server object comes from, by connect kind, with and without one running already.
TEST_F(Binding, ConnectKinds) {
    struct Case {
        TConnectKind kind;
        bool running;
        int created;  // voice objects made by connecting
        const char* error;
    };
    const Case cases[] = {
        {ckRunningOrNew, true, 0, ""},
        {ckRunningOrNew, false, 1, ""},
        {ckNewInstance, true, 1, ""},
        {ckRunningInstance, true, 0, ""},
        {ckRunningInstance, false, 0, "No running object of this class is available"},
        {ckRemote, false, 0, "The operation is not implemented"},
    };
    for (const auto& c : cases) {
        // Puts kind and running state into one number for the trace: a kind of value 2 with a
        // running object shows as 21.
        SCOPED_TRACE(int(c.kind) * 10 + c.running);
        RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, true});
        IUnknown* running = nullptr;
        DWORD registration = 0;
        if (c.running) {
            // This object comes from the recording class as well and is therefore counted, which
            // is why the count is read again below and only the difference is compared.
            ASSERT_EQ(CoCreateInstance(Speechlib_tlb::CLSID_SpVoice, nullptr, CLSCTX_INPROC_SERVER,
                                       IUnknown::iid, reinterpret_cast<LPVOID*>(&running)),
                      S_OK);
            // A strong registration holds its own reference to the object, so releasing `running`
            // alone would not free it.
            ASSERT_EQ(RegisterActiveObject(running, Speechlib_tlb::CLSID_SpVoice, ACTIVEOBJECT_STRONG,
                                           &registration),
                      S_OK);
        }
        const int before = voices.VoicesCreated();
        std::string error;
        {
            VoicePtr voice(new TSpVoice(nullptr));
            voice->SetConnectKind(c.kind);
            try {
                voice->Connect();
                EXPECT_NE(voice->GetDefaultInterface(), nullptr);
            } catch (const EOleSysError& e) {
                error = e.Message().c_str();
            }
        }
        EXPECT_EQ(voices.VoicesCreated() - before, c.created);
        EXPECT_EQ(error, c.error);
        // Has to happen in each running case: an object left registered would be found by the
        // later case that expects ckRunningInstance to fail.
        if (running) {
            RevokeActiveObject(registration, nullptr);
            running->Release();
        }
    }
}

// Events reach the assigned handler with their arguments in order, from the service's
// thread; other ids and unassigned handlers do nothing; after disconnecting nothing arrives.
TEST_F(Binding, Events) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, true});
    VoicePtr voice(new TSpVoice(nullptr));
    // The handler runs on the firing thread. The join below orders its writes before the reads
    // here, which is what lets `received` and `sender` be plain variables.
    std::atomic<int> calls = 0;
    std::vector<LONG> received;
    TComponent* sender = nullptr;
    voice->OnWord = [&](TComponent* s, std::span<const VARIANT> args) {
        sender = s;
        for (const auto& arg : args)
            received.push_back(arg.vt == VT_I4 ? arg.lVal : -999);
        ++calls;
    };
    voice->Connect();
    std::thread([&] {
        voices.Fire(Speechlib_tlb::DISPID_SVEWord, {1, 20, 3, 4});
        // None of these ids may reach OnWord; a single stray delivery would raise the count to 2.
        for (DISPID other : {0, 3, 11, -1})
            voices.Fire(other, {});
    }).join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, voice.get());
    EXPECT_THAT(received, ElementsAre(1, 20, 3, 4));

    // The handler stays assigned, so the unchanged count below shows that disconnecting itself
    // stopped the events.
    voice->Disconnect();
    voices.Fire(Speechlib_tlb::DISPID_SVEWord, {1});
    EXPECT_EQ(calls, 1);
}

// A voice object offering no events is used all the same, without a word.
TEST_F(Binding, NoEventsOffered) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, false});
    QuestionBoxes boxes;
    VoicePtr voice(new TSpVoice(nullptr));
    speech::EN_Speech(*voice, "Hi");
    EXPECT_TRUE(boxes.Shown().empty());
    // Speak being the last call shows that the request ran to its end although there was no event
    // source to attach to.
    EXPECT_EQ(voices.Log().back(), "Speak(\"Hi\",1)");
}

// Destroyed with its owner, the component lets go of the voice object and its sink; events
// fired afterwards reach nothing. The fixture's live count proves nothing is left.
TEST_F(Binding, DestroyedWithOwner) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, true});
    auto* owner = new TComponent(nullptr);
    // Held by plain pointer because the owner destroys it. A VoicePtr would destroy it a second
    // time.
    auto* voice = new TSpVoice(owner);
    int calls = 0;
    voice->OnEndStream = [&](TComponent*, std::span<const VARIANT>) { ++calls; };
    speech::EN_Speech(*voice, "Hi");
    // Fired once while the component is alive, to prove that the sink works. Without this, the
    // silence after the destruction would prove nothing.
    voices.Fire(Speechlib_tlb::DISPID_SVEStreamEnd, {1, 0});
    EXPECT_EQ(calls, 1);
    // `voice` dangles from here on and must not be used again.
    TComponent::Destroy(owner);
    // A sink still advised at this point would call into the destroyed component.
    voices.Fire(Speechlib_tlb::DISPID_SVEStreamEnd, {1, 0});
    EXPECT_EQ(calls, 1);
}

// The stored layout sets the connect properties by name.
TEST_F(Binding, LayoutProperties) {
    speech::RegisterSpeechComponents();
    VoicePtr voice(static_cast<TSpVoice*>(CreateComponentByClassName("TSpVoice", nullptr)));
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->SetProperty("AutoConnect", true));
    EXPECT_TRUE(voice->AutoConnect());
    EXPECT_TRUE(voice->SetProperty("ConnectKind", TIdentifier{"ckNewInstance"}));
    EXPECT_EQ(voice->ConnectKind(), ckNewInstance);
    EXPECT_TRUE(voice->SetProperty("ConnectKind", TIdentifier{"ckRunningOrNew"}));
    EXPECT_EQ(voice->ConnectKind(), ckRunningOrNew);
    EXPECT_FALSE(voice->SetProperty("ConnectKind", TIdentifier{"ckSomething"}));
    EXPECT_FALSE(voice->SetProperty("AutoConnect", std::int64_t{1}));
    EXPECT_TRUE(voice->SetProperty("Name", AnsiString("SpVoice1")));
    EXPECT_EQ(voice->Name().view(), "SpVoice1");
}

// Loading connects only with AutoConnect: the window's layout leaves it off.
TEST_F(Binding, AutoConnectOnLoad) {
    RecordingVoiceClass voices({{u"Microsoft Mary"}, {}, true});
    // Both rounds share one count, so false must come first: it expects 0, and the round with true
    // then brings the total to 1.
    for (bool autoConnect : {false, true}) {
        VoicePtr voice(new TSpVoice(nullptr));
        voice->SetProperty("AutoConnect", autoConnect);
        voice->Loaded();
        EXPECT_EQ(voices.VoicesCreated(), autoConnect ? 1 : 0);
    }
}

}  // namespace
