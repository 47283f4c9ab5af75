// PRINT USING pictures: the first byte is the picture's length, the picture follows, and
// each byte after it picks the next value to format (numbers of every type and size,
// strings). The picture reaches the program through a random-file record, byte for byte, and
// is used on the screen, on a file and on the printer.

#include "fuzz/fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char* const values[] = {
    "0", "1", "-1", "1.5", "-2.25", "123456", "-9999999", "1E38", "-1E-38", "1D300",
    "1.23456789012345D-5", "32767", "-32768%", "&HFFFF", "0.005", "999.995", "\"\"",
    "\"A\"", "\"HELLO WORLD\"", "STRING$(255,\"x\")",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 512)
        return -1;
    size_t length = std::min<size_t>(data[0], size - 1);
    std::string list;
    for (size_t i = 1 + length; i < size && i < 1 + length + 10; ++i)
        list += std::string(list.empty() ? "" : (data[i] & 1) ? "," : ";") +
                values[data[i] % std::size(values)];
    if (list.empty())
        list = "1";
    // A program, so that ON ERROR carries it past a picture that is refused.
    std::string session = "10 ON ERROR GOTO 90\n"
                          "20 OPEN \"R\",1,\"PIC\",255:FIELD 1,255 AS F$:GET 1,1:P$=LEFT$(F$," +
                          std::to_string(length) + "):CLOSE\n";
    session += "30 PRINT USING P$;" + list + "\n";
    session += "40 OPEN \"O\",2,\"OUT\":PRINT #2,USING P$;" + list + ":CLOSE 2\n";
    session += "50 LPRINT USING P$;" + list + "\n";
    session += "60 END\n90 RESUME NEXT\nRUN\n";
    dravelin::fuzzing::FuzzHost host(session);
    host.files_store.files["/PIC"].assign(data + 1, data + 1 + length);
    dravelin::fuzzing::run_session(host);
    return 0;
}
