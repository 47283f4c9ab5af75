// Random lines through the whole interpreter: each line of the input is entered as at the
// keyboard, so the tokenizer, the program store, the direct-mode loop, RUN and every
// statement they reach run on it. Any crash, hang, sanitizer report or uncaught exception is
// a finding.

#include "fuzz/fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return -1;
    dravelin::fuzzing::FuzzHost host({});
    dravelin::fuzzing::LineSession session(host);
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A line's 0 byte would end it early in the line buffer, as it does on the keyboard.
        if (!session.enter(text.substr(start, end - start)))
            break;
        start = end + 1;
    }
    return 0;
}
