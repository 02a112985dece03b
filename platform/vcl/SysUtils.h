/*
 * Exceptions that carry their message as narrow text, in a chain where each level adds detail:
 * first an HRESULT, then the source and help reference. A handler for a base class also catches
 * those derived from it, so the more derived handlers must come first.
 */
#pragma once
// The error classes of the component library.

#include "platform/strings/Strings.h"
#include "platform/win/WinTypes.h"

#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& message) : message_(message) {}
    const AnsiString& Message() const { return message_; }
    // The pointer leads into message_, so it is good only while this exception object lives.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    AnsiString message_;
};

class EOleError : public Exception {
public:
    using Exception::Exception;
};

class EOleSysError : public EOleError {
public:
    EOleSysError(const AnsiString& message, HRESULT errorCode) : EOleError(message), errorCode_(errorCode) {}
    HRESULT ErrorCode() const { return errorCode_; }

private:
    HRESULT errorCode_;
};

class EOleException : public EOleSysError {
public:
    EOleException(const AnsiString& message, HRESULT errorCode, const AnsiString& source,
                  const AnsiString& helpFile, int helpContext)
        : EOleSysError(message, errorCode), source_(source), helpFile_(helpFile), helpContext_(helpContext) {}
    const AnsiString& Source() const { return source_; }
    const AnsiString& HelpFile() const { return helpFile_; }
    int HelpContext() const { return helpContext_; }

private:
    AnsiString source_;
    AnsiString helpFile_;
    int helpContext_;
};
