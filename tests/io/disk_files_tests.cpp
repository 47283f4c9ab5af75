// The disk driver and the channel layer on in-memory host files: the exact bytes written,
// host text files read back, the file control block as programs see it, and failures.

#include "core/direct_mode.h"
#include "core/startup.h"
#include "core/statement_loop.h"
#include "io/channels.h"
#include "io/file_control_block.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::FakeHost;
using testing::TestInterpreter;
using Bytes = std::vector<uint8_t>;

// Run `script` as a whole session (redirected input) on `host`; returns standard output.
std::string run_session(FakeHost& host, const std::string& switches = {})
{
    auto in = make_interpreter(host);
    start(*in, switches);
    return host.output;
}

// Execute one direct-mode line on an interpreter whose data area is laid out.
void run_line(TestInterpreter& t, const std::string& line)
{
    t.tokenize(line);
    t.in->data.set_byte(token_buffer_colon_address, ':');
    t.in->on_constant = false;
    t.in->text_pointer = token_buffer_colon_address;
    execute(*t.in);
}

Bytes bytes_of(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(DiskFiles, SequentialAndRandomFilesHoldExactlyTheseBytes)
{
    FakeHost host(
        "OPEN \"O\",1,\"SEQ.TXT\"\n"
        "PRINT #1,\"HI\";-1;2.5\n"
        "WRITE #1,\"Q,R\",-7,\"\"\n"
        "PRINT #1,\n"
        "CLOSE\n"
        "OPEN \"R\",2,\"REC.DAT\",8\n"
        "FIELD #2,2 AS I$,4 AS S$,2 AS T$\n"
        "LSET I$=MKI$(258):LSET S$=MKS$(1):LSET T$=\"Z\"\n"
        "PUT #2,2\n"
        "CLOSE\n");
    run_session(host);
    EXPECT_EQ(host.fake_files.files["/SEQ.TXT"],
              bytes_of("HI-1  2.5 \r\n\"Q,R\",-7,\"\"\r\n\r\n\x1A"));
    // Record 1 was never written: the file has a hole of zeros before record 2.
    EXPECT_EQ(host.fake_files.files["/REC.DAT"],
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x00, 0x00, 0x00, 0x81, 'Z', ' '}));
    EXPECT_EQ(host.fake_files.open_handles(), 0u);
}

TEST(DiskFiles, TheEndOfInputAndSystemCloseEveryFile)
{
    for (const char* last : {"", "SYSTEM\n"}) {
        SCOPED_TRACE(last);
        FakeHost host(std::string("OPEN \"O\",1,\"A\":OPEN \"O\",2,\"B\"\n"
                                  "PRINT #1,\"ONE\":PRINT #2,\"TWO\";\n") +
                      last);
        run_session(host);
        EXPECT_EQ(host.fake_files.text("/A"), "ONE\r\n\x1A");
        EXPECT_EQ(host.fake_files.text("/B"), "TWO\x1A");
        EXPECT_EQ(host.fake_files.open_handles(), 0u);
    }
}

TEST(DiskFiles, HostTextFilesWithLfOrCrLfReadBackLineByLine)
{
    FakeHost host(
        "OPEN \"I\",1,\"DATA.TXT\"\n"
        "LINE INPUT #1,A$:LINE INPUT #1,B$:INPUT #1,C$,N:INPUT #1,M\n"
        "PRINT A$;\"|\";B$;\"|\";C$;N;M;EOF(1)\n"
        "OPEN \"I\",2,\"KEEP.TXT\":OPEN \"O\",3,\"COPY.TXT\"\n"
        "LINE INPUT #2,K$:PRINT #3,K$:CLOSE\n");
    // A host file in lower case, no Ctrl-Z, lines ended by LF and by CR LF.
    host.fake_files.files["/data.txt"] = bytes_of("one\ntwo\r\nthree,3\n4\n");
    // A line feed followed by a carriage return is data inside a line, not a line end.
    host.fake_files.files["/KEEP.TXT"] = bytes_of("x\n\ry\r\nnext\r\n");
    std::string out = run_session(host);
    EXPECT_NE(out.find("\none|two|three 3  4 -1 \n"), std::string::npos) << out;
    EXPECT_EQ(host.fake_files.files["/COPY.TXT"], bytes_of("x\n\ry\r\n\x1A"));
}

TEST(DiskFiles, BlockLayoutIsWhatVarptrShows)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    DataArea& d = in.data;
    uint16_t top = d.string_space_top;
    run_line(t, "OPEN \"R\",1,\"lay.dat\",40:PUT #1,3");
    Fcb r(d, channel_block_address(in, 1));
    EXPECT_EQ(r.base(), d.file_block_area + fcb_prefix_bytes);
    EXPECT_EQ(d.stack_limit - d.file_block_area, sequential_block_bytes + 40);
    EXPECT_EQ(d.string_space_top, top - (sequential_block_bytes + 40));
    EXPECT_EQ(d.byte(static_cast<uint16_t>(d.string_space_top + 1)), 0);
    EXPECT_EQ(d.byte(static_cast<uint16_t>(r.base() - 5)), 1);   // file number
    EXPECT_EQ(d.word(static_cast<uint16_t>(r.base() - 2)), 0);   // the last block
    EXPECT_EQ(r.byte(0), 4);                                     // random
    EXPECT_EQ(r.byte(1), 3);                                     // drive C
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes(2)), 11), "LAY     DAT");
    EXPECT_EQ(r.word(15), 40);                                   // buffer size
    EXPECT_EQ(r.dword(17), 120u);                                // size after PUT #1,3
    EXPECT_EQ(r.dword(29), 120u);                                // position
    EXPECT_EQ(r.word(35), 3);                                    // last record
    EXPECT_EQ(r.byte(41), 0x80);
    EXPECT_EQ(r.byte(46), 0);                                    // disk
    EXPECT_EQ(r.byte(47), 255);                                  // width
    EXPECT_EQ(r.word(179), 40);                                  // record length
    EXPECT_EQ(r.word(183), 3);                                   // LOC

    run_line(t, "OPEN \"O\",2,\"SEQ\":PRINT #2,\"AB\";");
    Fcb s(d, channel_block_address(in, 2));
    EXPECT_EQ(s.base() + sequential_block_bytes, r.base());      // directly below
    EXPECT_EQ(d.word(static_cast<uint16_t>(s.base() - 2)), r.base());
    EXPECT_EQ(s.byte(0), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.bytes(2)), 11), "SEQ        ");
    EXPECT_EQ(s.word(13), 2);                                    // buffer index
    EXPECT_EQ(s.dword(17), 2u);
    EXPECT_EQ(s.byte(50), 2);                                    // column
    EXPECT_EQ(s.byte(51), 'A');
    EXPECT_EQ(s.word(179), 128);

    // Closing the higher block moves the lower one up over it, contents and all.
    run_line(t, "CLOSE 1");
    Fcb moved(d, channel_block_address(in, 2));
    EXPECT_EQ(moved.base(), r.base() + 40);
    EXPECT_EQ(d.word(static_cast<uint16_t>(moved.base() - 2)), 0);
    EXPECT_EQ(moved.byte(51), 'A');
    EXPECT_EQ(moved.word(13), 2);
    run_line(t, "CLOSE");
    EXPECT_EQ(d.string_space_top, top);
    EXPECT_EQ(d.file_block_area, d.stack_limit);
    EXPECT_EQ(t.host.fake_files.text("/SEQ"), "AB\x1A");
}

TEST(DiskFiles, StaticSlotsSitBelowTheProgramAndAreReused)
{
    StartupOptions options;
    options.fcb_static_mode = true;
    TestInterpreter t({}, options);
    Interpreter& in = *t.in;
    uint16_t top = in.data.string_space_top;
    run_line(t, "OPEN \"O\",2,\"S2\":PRINT #2,\"X\"");
    uint16_t slot_bytes = 128 + sequential_block_bytes;
    uint16_t table = fixed_tables_address + fixed_tables_size;
    EXPECT_EQ(channel_block_address(in, 2), table + 2 * slot_bytes + fcb_prefix_bytes);
    EXPECT_EQ(in.data.string_space_top, top);  // string space does not move
    EXPECT_LT(channel_block_address(in, 2), in.data.program_text_start);
    run_line(t, "CLOSE 2:OPEN \"I\",2,\"S2\":LINE INPUT #2,A$:CLOSE");
    EXPECT_EQ(t.host.fake_files.text("/S2"), "X\r\n\x1A");
}

TEST(DiskFiles, FailedOpenLeavesNoBlockAndNoHandle)
{
    TestInterpreter t;
    Interpreter& in = *t.in;
    uint16_t top = in.data.string_space_top;
    t.host.fake_files.files["/EXISTS"] = bytes_of("data");
    // A FOR APPEND open with write-only access fails after the host open succeeded.
    EXPECT_THROW(run_line(t, "OPEN \"EXISTS\" FOR APPEND ACCESS WRITE AS 1"), ExitInterpreter);
    EXPECT_NE(t.host.output.find("Path/File Access Error"), std::string::npos);
    EXPECT_FALSE(find_channel(in, 1).has_value());
    EXPECT_EQ(in.data.string_space_top, top);
    EXPECT_EQ(t.host.fake_files.open_handles(), 0u);
    EXPECT_EQ(t.host.fake_files.text("/EXISTS"), "data");
}

TEST(DiskFiles, DiskFullThatLastsEndsWithCloseLettingTheFileGo)
{
    FakeHost host(
        "10 ON ERROR GOTO 100\n"
        "20 OPEN \"O\",1,\"FULL.TXT\"\n"
        "30 FOR I=1 TO 100:PRINT #1,\"0123456789\":NEXT\n"
        "40 PRINT \"NOT REACHED\":END\n"
        "100 PRINT \"ERROR\";ERR;\"AT\";I:RESUME 110\n"
        "110 CLOSE:PRINT \"STILL RUNNING\":ON ERROR GOTO 0:PRINT #1,1\n"
        "RUN\n");
    host.fake_files.capacity = 300;
    std::string out = run_session(host);
    // The third 128-byte block fills the space at line 32 (12 bytes a line). The channel
    // stays open with the bytes not written; CLOSE cannot write them either, reports it
    // and lets the file go: PRINT #1 afterwards finds no file 1.
    EXPECT_NE(out.find("RUN\nERROR 61 AT 32 \nERROR 61 AT 32 \nSTILL RUNNING\nBad file mode\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(host.fake_files.open_handles(), 0u);
    EXPECT_EQ(host.fake_files.files["/FULL.TXT"].size(), 300u);
}

} // namespace
} // namespace dravelin
