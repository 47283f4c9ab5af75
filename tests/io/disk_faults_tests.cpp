// Failing host files under programs that write, save and read: every failure of a write,
// read or close is reported with its BASIC error, an ON ERROR handler traps it, the session
// goes on, and once the failure has passed every byte the program wrote is in the file.

#include "core/startup.h"
#include "support/faulty_files.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dravelin {
namespace {

using testing::FakeHost;
using testing::FaultPlan;
using testing::FaultyCall;
using testing::FaultyFiles;
using Files = std::map<std::string, std::vector<uint8_t>>;

struct SessionResult {
    std::string output;
    Files files;
    size_t open_handles = 0;
    unsigned failures = 0;
};

// Run `program` (then RUN) as a session on in-memory files that start as `files`, with
// `plan` in force from the start.
SessionResult run_with_fault(const std::string& program, const FaultPlan& plan, const Files& files = {})
{
    FakeHost host(program + "RUN\n");
    host.fake_files.files = files;
    FaultyFiles faulty(host.fake_files);
    faulty.plan(plan);
    host.real_files = &faulty;
    auto in = make_interpreter(host);
    start(*in, "");
    return {host.output, host.fake_files.files, host.fake_files.open_handles(), faulty.failures};
}

std::string text_of(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// 40 lines of 8 bytes, so that the 128-byte buffer fills at the end of a statement: the
// first write is due in line 30, the second in line 40, the third (the rest and the end
// mark) in the CLOSE of line 50. A failed PRINT # or WRITE # has stored all its bytes, so
// the handler goes on after it; a failed CLOSE is tried again.
const std::string sequential_program =
    "10 ON ERROR GOTO 100\n"
    "20 OPEN \"O\",1,\"OUT.TXT\"\n"
    "30 FOR I=1 TO 20:PRINT #1,\"LINE\";RIGHT$(STR$(100+I),2):NEXT\n"
    "40 FOR I=1 TO 20:WRITE #1,\"AB\",I MOD 10:NEXT\n"
    "50 CLOSE #1\n"
    "60 PRINT \"DONE\";N:END\n"
    "100 N=N+1:PRINT \"ERROR\";ERR;\"IN\";ERL:IF ERL=50 THEN RESUME ELSE RESUME NEXT\n";

std::string expected_sequential_file()
{
    std::string text;
    for (int i = 1; i <= 20; ++i)
        text += "LINE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 20; ++i)
        text += "\"AB\"," + std::to_string(i % 10) + "\r\n";
    return text + "\x1a";
}

struct WriteFault {
    const char* name;
    int error_number;
    bool part_written;
    const char* message;  // what the handler prints: "ERROR", ERR
};

const WriteFault write_faults[] = {
    {"ENOSPC", ENOSPC, false, "ERROR 61 "},
    {"ENOSPC after half the bytes", ENOSPC, true, "ERROR 61 "},
    {"EIO", EIO, false, "ERROR 57 "},
    {"EIO after half the bytes", EIO, true, "ERROR 57 "},
    {"EPIPE", EPIPE, false, "ERROR 57 "},
};

TEST(DiskFaults, AFailedWriteOfPrintWriteOrCloseLosesNothingOnceItPasses)
{
    const char* lines[] = {"IN 30 ", "IN 40 ", "IN 50 "};
    for (const WriteFault& fault : write_faults) {
        for (unsigned n = 1; n <= 3; ++n) {
            SCOPED_TRACE(std::string(fault.name) + " at write " + std::to_string(n));
            SessionResult r = run_with_fault(sequential_program, {FaultyCall::Write, n, 1, fault.error_number,
                                                        fault.part_written});
            EXPECT_EQ(r.failures, 1u);
            EXPECT_NE(r.output.find(std::string(fault.message) + lines[n - 1] + "\nDONE 1 \n"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(text_of(r.files["/OUT.TXT"]), expected_sequential_file());
            EXPECT_EQ(r.open_handles, 0u);
        }
    }
}

TEST(DiskFaults, AShortWriteIsCompletedWithoutAnError)
{
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE("short write " + std::to_string(n));
        SessionResult r = run_with_fault(sequential_program, {FaultyCall::Write, n, 1, 0, false});
        EXPECT_EQ(r.failures, 1u);
        EXPECT_NE(r.output.find("RUN\nDONE 0 \n"), std::string::npos) << r.output;
        EXPECT_EQ(text_of(r.files["/OUT.TXT"]), expected_sequential_file());
    }
}

// A disk that stays full: the CLOSE that fails again lets the file go (the handler that
// closes again does not loop), and what was written before the disk filled is there.
TEST(DiskFaults, ADiskThatStaysFullEndsTheFileWithWhatFitted)
{
    SessionResult r = run_with_fault(sequential_program, {FaultyCall::Write, 3, 1000, ENOSPC, false});
    EXPECT_NE(r.output.find("ERROR 61 IN 50 \nERROR 61 IN 50 \nDONE 2 \n"), std::string::npos)
        << r.output;
    EXPECT_EQ(text_of(r.files["/OUT.TXT"]), expected_sequential_file().substr(0, 256));
    EXPECT_EQ(r.open_handles, 0u);
}

TEST(DiskFaults, AFailingCloseIsReportedAndTheDataIsKept)
{
    SessionResult r = run_with_fault(sequential_program, {FaultyCall::Close, 1, 1, EIO, false});
    EXPECT_NE(r.output.find("ERROR 57 IN 50 \nDONE 1 \n"), std::string::npos) << r.output;
    EXPECT_EQ(text_of(r.files["/OUT.TXT"]), expected_sequential_file());
    EXPECT_EQ(r.open_handles, 0u);
}

// Random records, a program and a memory image: each write is one record or one block, and
// the handler tries the statement again.
const std::string record_and_image_program =
    "10 ON ERROR GOTO 100\n"
    "20 OPEN \"R\",1,\"REC.DAT\",16:FIELD #1,16 AS R$\n"
    "30 FOR I=1 TO 5:LSET R$=\"RECORD\"+STR$(I):PUT #1,I:NEXT:CLOSE #1\n"
    "40 SAVE \"PROG\"\n"
    "50 DEF SEG=&HB800:FOR I=0 TO 299:POKE I,I MOD 251:NEXT:BSAVE \"PIC.BIN\",0,300\n"
    "60 PRINT \"DONE\";N:END\n"
    "100 N=N+1:PRINT \"ERROR\";ERR;\"IN\";ERL:RESUME\n";

TEST(DiskFaults, PutSaveAndBsaveTriedAgainAfterAFailureWriteWholeFiles)
{
    SessionResult reference = run_with_fault(record_and_image_program, {});
    ASSERT_NE(reference.output.find("DONE 0 \n"), std::string::npos) << reference.output;
    std::string records = text_of(reference.files["/REC.DAT"]);
    ASSERT_EQ(records.size(), 80u);
    EXPECT_EQ(records.substr(16, 16), "RECORD 2        ");
    const std::vector<uint8_t>& image = reference.files["/PIC.BIN"];
    ASSERT_EQ(image.size(), 307u);
    EXPECT_EQ(image[0], 0xFD);
    EXPECT_EQ(image[300 + 6], 299 % 251);
    ASSERT_FALSE(reference.files["/PROG.BAS"].empty());

    // Writes 1..5 are the records, 6 the program, 7 the image.
    for (const WriteFault& fault : write_faults) {
        for (unsigned n : {1u, 3u, 5u, 6u, 7u}) {
            SCOPED_TRACE(std::string(fault.name) + " at write " + std::to_string(n));
            SessionResult r = run_with_fault(record_and_image_program, {FaultyCall::Write, n, 1,
                                                              fault.error_number, fault.part_written});
            EXPECT_EQ(r.failures, 1u);
            EXPECT_NE(r.output.find(fault.message), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("DONE 1 \n"), std::string::npos) << r.output;
            EXPECT_EQ(r.files, reference.files);
            EXPECT_EQ(r.open_handles, 0u);
        }
    }
}

TEST(DiskFaults, AFailedReadIsReportedAndReadingAgainMissesNothing)
{
    const std::string program =
        "10 ON ERROR GOTO 100\n"
        "20 OPEN \"I\",1,\"OUT.TXT\"\n"
        "30 LINE INPUT #1,L$:C=C+1:GOTO 30\n"
        "40 CLOSE #1:PRINT \"LINES\";C;L$:END\n"
        "100 IF ERR=62 THEN RESUME 40\n"
        "110 PRINT \"ERROR\";ERR;\"IN\";ERL:RESUME\n";
    std::string file = expected_sequential_file();
    Files files{{"/OUT.TXT", std::vector<uint8_t>(file.begin(), file.end())}};
    const char* lines[] = {"IN 20 ", "IN 30 ", "IN 30 "};
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE("EIO at read " + std::to_string(n));
        SessionResult r = run_with_fault(program, {FaultyCall::Read, n, 1, EIO, false}, files);
        EXPECT_NE(r.output.find(std::string("ERROR 57 ") + lines[n - 1] + "\nLINES 40 \"AB\",0\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.open_handles, 0u);
    }
}

} // namespace
} // namespace dravelin
