#pragma once
// The BASIC error codes and the exception that carries one.
//
// Every failure in the interpreter is a numbered BASIC error. Code anywhere raises one by
// throwing BasicError; the statement loop and the direct-mode loop catch it, record where it
// happened and either enter the program's ON ERROR handler or report it. ERROR n may raise any
// code from 1 to 255, so ErrorCode is an open 8-bit enumeration.

#include <cstdint>

namespace dravelin {

enum class ErrorCode : uint8_t {
    None = 0,
    NextWithoutFor = 1,
    SyntaxError = 2,
    ReturnWithoutGosub = 3,
    OutOfData = 4,
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    UndefinedLineNumber = 8,
    SubscriptOutOfRange = 9,
    DuplicateDefinition = 10,
    DivisionByZero = 11,
    IllegalDirect = 12,
    TypeMismatch = 13,
    OutOfStringSpace = 14,
    StringTooLong = 15,
    StringFormulaTooComplex = 16,
    CantContinue = 17,
    UndefinedUserFunction = 18,
    NoResume = 19,
    ResumeWithoutError = 20,
    UnprintableError = 21,
    MissingOperand = 22,
    LineBufferOverflow = 23,
    DeviceTimeout = 24,
    DeviceFault = 25,
    ForWithoutNext = 26,
    OutOfPaper = 27,
    WhileWithoutWend = 29,
    WendWithoutWhile = 30,
    FieldOverflow = 50,
    InternalError = 51,
    BadFileNumber = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEnd = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    DirectStatementInFile = 66,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    CommunicationBufferOverflow = 69,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    AdvancedFeature = 73,
    RenameAcrossDisks = 74,
    PathFileAccessError = 75,
    PathNotFound = 76,
    Deadlock = 77,
};

// The exception behind raise_error. It carries only the code: the catcher knows the
// interpreter state (line, statement start, scan position) that the report needs.
struct BasicError {
    ErrorCode code;
};

// Raise a BASIC error from code that has no Interpreter at hand (the numeric engine, the
// platform layer). Inside the interpreter, raise_error(in, code) is the usual spelling.
[[noreturn]] inline void throw_basic_error(ErrorCode code)
{
    throw BasicError{code};
}

} // namespace dravelin
