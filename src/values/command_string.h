#pragma once
// The command-string scanner shared by DRAW and PLAY.
//
// A command string is a string value of one-letter commands with optional numbers:
// "U10 R=A; XSUB$;". The scanner hands out the commands one at a time; the statement's own
// table decides what each means and how many numbers it takes. Rules common to both:
// - Blanks are skipped everywhere; every code from 96 up has 32 subtracted (lower case
//   letters become capitals).
// - A number is "=" and a variable reference (its value rounded to an integer), or an
//   optional "+" or "-" followed by up to five decimal digits accumulated modulo 65536 (a
//   sixth digit is "Illegal function call"); no digits give 0. A ";" right after a number
//   ends it and is taken.
// - A variable reference is either the three bytes VARPTR$ makes (a type byte 2, 3, 4 or 8
//   and the value's address, low byte first) or a name: a letter and whatever follows up to
//   a ";" (at most 40 characters), looked up as the same name in program text would be.
// - X and a reference to a string variable runs that string as a sub-string; when it ends,
//   the string that ran it resumes. Each level takes room on the processor stack, so a
//   string that runs itself ends in "Out of memory".
// Errors: "Type mismatch" when a string is required and a number is given (and the other
// way round), "Illegal function call" for every malformed command.

#include "core/interpreter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravelin {

class CommandString {
public:
    // Evaluate the string expression at the text pointer ("Type mismatch" for a number).
    // Exit: the text pointer on the first item after the expression.
    explicit CommandString(Interpreter& in);
    // Gives back the processor-stack room the sub-string levels took.
    ~CommandString();
    CommandString(const CommandString&) = delete;
    CommandString& operator=(const CommandString&) = delete;

    // The next command character, upper-cased. X commands are run here (they never reach
    // the caller). -1 when the outermost string has ended.
    int next_command();

    // The next character of the current string, blanks skipped and upper-cased, without
    // taking it; -1 at the end of the current string.
    int peek();
    // Take the character peek() returned.
    void take();

    // The number of a command. Absent (nullopt) when the next character is a letter or the
    // current string ends; otherwise a number as described above. The value is the 16-bit
    // result as a signed integer.
    std::optional<int16_t> number();

    // Decimal digits only (no sign, no "="), at most five: how PLAY reads note lengths.
    // The count of digits read is returned through `digits`.
    uint16_t digits(int& digit_count);

private:
    struct Level {
        std::string text;
        size_t position = 0;
    };

    // A reference to a variable: the address of its value and its type.
    struct Reference {
        uint16_t address = 0;
        ValueType type = ValueType::Single;
    };
    Reference reference();
    Reference named_reference();
    void run_substring();
    uint8_t raw(size_t ahead = 0) const;
    size_t remaining() const;
    [[noreturn]] void illegal();

    Interpreter& in_;
    std::vector<Level> levels_;
    uint16_t stack_taken_ = 0;  // bytes taken from the processor stack by X levels
};

} // namespace dravelin
