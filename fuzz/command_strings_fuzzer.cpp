// DRAW and PLAY command strings: the first byte chooses the screen mode and the statement
// forms, the rest is the command string, which reaches the program through a random-file
// record byte for byte (so any byte can be in it) and is run by DRAW and by PLAY, with a
// variable and an X sub-string it may name.

#include "fuzz/fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256)
        return -1;
    size_t length = size - 1;
    std::string screen = (data[0] & 1) ? "2" : "1";
    std::string session = "10 ON ERROR GOTO 90\n"
                          "20 OPEN \"R\",1,\"CMD\",255:FIELD 1,255 AS F$:GET 1,1:C$=LEFT$(F$," +
                          std::to_string(length) + "):CLOSE\n"
                          "30 SCREEN " + screen + ":N=7:S$=\"U5R5\"\n"
                          "40 DRAW C$\n"
                          "50 DRAW \"BM160,100XC$;\"\n"
                          "60 PLAY C$\n"
                          "70 PLAY \"MBXC$;\"\n"
                          "80 END\n"
                          "90 RESUME NEXT\n"
                          "RUN\n";
    dravelin::fuzzing::FuzzHost host(session);
    host.files_store.files["/CMD"].assign(data + 1, data + size);
    dravelin::fuzzing::run_session(host);
    return 0;
}
