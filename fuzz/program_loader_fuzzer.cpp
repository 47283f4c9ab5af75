// Program files from anywhere: the input is the file P.BAS (tokenized when it starts with
// 0xFF, ASCII otherwise), which the session loads, lists, runs, saves in both forms, loads
// back and merges and chains.

#include "fuzz/fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return -1;
    dravelin::fuzzing::FuzzHost host("LOAD \"P\"\nLIST\nRUN\nSAVE \"Q\"\nSAVE \"R\",A\nNEW\n"
                                     "LOAD \"Q\"\nLIST 10-\nMERGE \"R\"\nLIST\n"
                                     "CHAIN \"P\"\n");
    host.files_store.files["/P.BAS"].assign(data, data + size);
    dravelin::fuzzing::run_session(host);
    return 0;
}
