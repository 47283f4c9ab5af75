// COM1: over real lines: a TCP peer on the loopback address and a pseudo-terminal, both
// driven by the test, with the interpreter's clock virtual (handshake waits take no time).

#include "core/statement_loop.h"
#include "io/serial_device.h"
#include "platform/serial_linux.h"
#include "support/interpreter_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace dravelin::testing {
namespace {

// The far end of a TCP line: listens on 127.0.0.1, takes one connection.
class Peer {
public:
    // The address is zero-initialised, so the bind asks for port 0 and the kernel picks a free
    // one. Tests can run side by side without agreeing on a number, and getsockname() must follow
    // the bind to learn which port it was.
    Peer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // From here the kernel completes a connection by itself. An OPEN in the interpreter can
        // therefore succeed on the test's own thread before accept_connection() has run.
        listen(listener_, 1);
        socklen_t size = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~Peer()
    {
        // Both sockets go, so afterwards a connect to this port is refused.
        // TcpWithNothingListeningIsUnavailable relies on that.
        hang_up();
        ::close(listener_);
    }

    std::string mapping() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

    // Must succeed before send() or receive(), which use connection_. The wait is in real time and
    // ends after 5 seconds with false, so a test whose OPEN never connects fails instead of
    // blocking in accept().
    bool accept_connection()
    {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return false;
        connection_ = accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    void send(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test program. A failed ASSERT leaves this function only, and
        // the calling test goes on.
        ASSERT_EQ(::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Up to `n` bytes, waiting at most a few seconds in all.
    std::string receive(size_t n)
    {
        std::string got;
        while (got.size() < n) {
            pollfd p{connection_, POLLIN, 0};
            if (poll(&p, 1, 3000) != 1)
                break;
            char buffer[4096];
            // The cap at the bytes still wanted leaves later ones in the socket for the next call.
            // With n = 5 and 3 bytes already there, at most 2 are taken.
            ssize_t k = recv(connection_, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (k <= 0)
                break;
            got.append(buffer, static_cast<size_t>(k));
        }
        // A timeout or a closed connection gives a short string, so the caller's comparison shows
        // what did arrive.
        return got;
    }
    // Can be called more than once: the descriptor is reset to -1, so the destructor's call after
    // a test's own does not close it twice.
    void hang_up()
    {
        if (connection_ >= 0)
            ::close(connection_);
        connection_ = -1;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

// Sets the size of the receive buffer, which decides what LOF reports and when an overflow comes.
StartupOptions buffer_of(uint16_t bytes)
{
    StartupOptions o;
    o.serial_buffer_bytes = bytes;
    return o;
}

// An interpreter with COM1 wired to `mapping`. The line outlives the interpreter.
struct Wired {
    explicit Wired(const std::string& mapping, StartupOptions options = {})
    {
        std::string description;
        std::string error;
        line = make_serial_line(mapping, description, error);
        // What the description holds depends on the mapping: for "listen:" a text ending in the
        // port number, for "pty" the path of the side a test can open.
        path = description;
        t = std::make_unique<TestInterpreter>("", options);
        // The host gets a bare pointer and this struct keeps ownership. Slot 0 is COM1; the other
        // slots are left as they were, so COM2 stays unwired.
        t->host.serial_lines[0] = line.get();
    }

    int16_t integer(const std::string& name)
    {
        // Reads the variable's two bytes straight from the interpreter's memory, so the name must
        // be that of an integer variable, such as L%.
        return static_cast<int16_t>(t->in->data.word(t->address_of(name)));
    }
    // LOC(1) once it has reached `want`, waiting a few seconds at most.
    int16_t loc_reaching(int want)
    {
        // Bytes cross a real socket or terminal, so they arrive some time after the far end sent
        // them. The loop asks up to 3000 times, a millisecond apart, and returns the last value
        // seen even if it fell short, so that the caller's check reports it.
        int16_t loc = 0;
        for (int tries = 0; tries < 3000; ++tries) {
            EXPECT_EQ(t->run("L%=LOC(1)"), ErrorCode::None);
            loc = integer("L%");
            if (loc >= want)
                break;
            usleep(1000);
        }
        return loc;
    }
    // Standard output without the "Ok" of each direct statement.
    std::string output() const
    {
        // Works on a copy, so the host's text keeps growing over a test and each call returns
        // everything printed so far.
        std::string text = t->host.output;
        for (size_t at; (at = text.find("Ok\n")) != std::string::npos;)
            text.erase(at, 3);
        return text;
    }

    // RUN with error trapping, as the direct-mode loop runs it: an untrapped error ends the
    // session (input is redirected).
    void run_program()
    {
        // Puts the tokens of RUN in the buffer and starts execution at the colon in front of them,
        // in place of the fixture's run(). ExitInterpreter is the normal way out when the session
        // ends, so it is swallowed.
        t->tokenize("RUN");
        t->in->data.set_byte(token_buffer_colon_address, ':');
        t->in->on_constant = false;
        t->in->text_pointer = token_buffer_colon_address;
        try {
            execute(*t->in);
        } catch (const ExitInterpreter&) {
        }
    }

    // Members are destroyed in reverse order, so declaring the line before the interpreter keeps
    // the host's pointer to it valid until the interpreter has gone. Do not reorder them.
    std::unique_ptr<SerialLine> line;
    std::string path;
    std::unique_ptr<TestInterpreter> t;
};

TEST(SerialPort, ExchangesTextAndBinaryWithAPeer)
{
    Peer peer;
    Wired w(peer.mapping(), buffer_of(512));
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1,BIN\" AS #1"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    std::string all_bytes;
    for (int b = 0; b < 256; ++b)
        all_bytes += static_cast<char>(b);
    // 6 + 256 = 262 bytes, which fit the 512-byte buffer whatever the reader's pace. They include
    // a carriage return, a Ctrl-Z and a zero, none of which may be changed or end the stream in
    // binary mode.
    peer.send("HELLO\r" + all_bytes);
    // A string holds at most 255 characters, so the 256 values take two reads: B$ gets 0 to 254
    // and C$ gets 255.
    ASSERT_EQ(w.t->run("LINE INPUT #1, A$: B$ = INPUT$(255, #1): C$ = INPUT$(1, #1)"), ErrorCode::None);
    // S counts the bytes that are not what was sent.
    ASSERT_EQ(w.t->run("S=0: FOR I=1 TO 255: S = S - (ASC(MID$(B$,I,1)) <> I-1): NEXT"), ErrorCode::None);
    // A true comparison is -1 in BASIC, so the subtraction above adds 1 to S for each wrong byte,
    // and 0 means that all matched.
    ASSERT_EQ(w.t->run("PRINT A$; LEN(B$); S; ASC(C$)"), ErrorCode::None);
    EXPECT_EQ(w.output(), "HELLO 255  0  255 \n");
    // Explicit BIN: bytes go out unchanged and a line ends with CR LF.
    ASSERT_EQ(w.t->run("PRINT #1, \"WORLD\"; CHR$(0); CHR$(255); CHR$(26): CLOSE #1"), ErrorCode::None);
    // The length is given because the text contains a zero byte, at which a plain literal would be
    // cut off: 5 letters, 3 control bytes and CR LF make 10.
    EXPECT_EQ(peer.receive(10), std::string("WORLD\0\xFF\x1A\r\n", 10));
}

TEST(SerialPort, LocLofAndEofFollowTheReceiveBuffer)
{
    Peer peer;
    Wired w(peer.mapping(), buffer_of(64));
    ASSERT_EQ(w.t->run("OPEN \"COM1:1200,N,8\" AS #1"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    ASSERT_EQ(w.t->run("PRINT EOF(1); LOC(1); LOF(1)"), ErrorCode::None);
    peer.send("0123456789");
    // Waiting until all ten bytes are in makes the numbers below exact; otherwise LOC could be
    // caught halfway.
    EXPECT_EQ(w.loc_reaching(10), 10);
    ASSERT_EQ(w.t->run("PRINT EOF(1); LOC(1); LOF(1): A$ = INPUT$(4, #1): PRINT A$; LOC(1); LOF(1)"),
              ErrorCode::None);
    ASSERT_EQ(w.t->run("A$ = INPUT$(6, #1): PRINT A$; EOF(1); LOC(1); LOF(1)"), ErrorCode::None);
    // LOC counts the bytes waiting and LOF the room left, so the two add up to 64 on each line: 0
    // + 64, 10 + 54, 6 + 58, 0 + 64. EOF is true when nothing is waiting.
    EXPECT_EQ(w.output(), "-1  0  64 \n"
                          " 0  10  54 \n"
                          "0123 6  58 \n"
                          "456789-1  0  64 \n");
}

TEST(SerialPort, AsciiStreamEndsAtCtrlZAndClosesWithOne)
{
    Peer peer;
    Wired w(peer.mapping());
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1,ASC,LF\" AS #1"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    peer.send("12,-3\rLAST\r\x1A");
    // The Ctrl-Z is next in the stream once LAST has been read, so EOF is already -1 here, and the
    // following INPUT fails without waiting for more bytes.
    ASSERT_EQ(w.t->run("INPUT #1, A, B: LINE INPUT #1, C$: PRINT A; B; C$; EOF(1)"), ErrorCode::None);
    EXPECT_EQ(w.t->run("INPUT #1, D"), ErrorCode::InputPastEnd);
    // LF sends a line feed after each carriage return; CLOSE ends the stream with Ctrl-Z.
    ASSERT_EQ(w.t->run("PRINT #1, \"OK\": CLOSE #1"), ErrorCode::None);
    EXPECT_EQ(w.output(), " 12 -3 LAST-1 \n");
    EXPECT_EQ(peer.receive(5), "OK\r\n\x1A");
}

TEST(SerialPort, OnComFiresWhileALoopRuns)
{
    Peer peer;
    Wired w(peer.mapping());
    // RUN does not return until the program ends, so the far end needs its own thread to accept
    // and send in the meantime.
    std::thread far_end([&] {
        if (peer.accept_connection())
            peer.send("X");
    });
    w.t->store_line("10 ON COM(1) GOSUB 100: OPEN \"COM1:9600,N,8,1\" AS #1: COM(1) ON");
    w.t->store_line("20 WHILE N = 0 AND I < 3E+07: I = I + 1: WEND");
    w.t->store_line("30 PRINT N; I > 0; I < 3E+07: END");
    // The handler reads the byte, which empties the buffer, and its semicolon keeps X on the same
    // output line as the results.
    w.t->store_line("100 N = N + 1: PRINT INPUT$(1, #1);: RETURN");
    w.t->run("RUN");
    far_end.join();
    EXPECT_EQ(w.output(), "X 1 -1 -1 \n");
}

TEST(SerialPort, ASmallBufferOverflows)
{
    Peer peer;
    Wired w(peer.mapping(), buffer_of(8));
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #1"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    peer.send("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(w.loc_reaching(8), 8);
    usleep(100000);  // the rest of the bytes reach the full buffer and are dropped
    // The overflow is reported once, by the next read, and that read takes nothing: the 8 bytes
    // kept, A to H, are all still there for the statement after it. The other 12 of the 20 are
    // lost.
    EXPECT_EQ(w.t->run("A$ = INPUT$(1, #1)"), ErrorCode::CommunicationBufferOverflow);
    ASSERT_EQ(w.t->run("A$ = INPUT$(8, #1): PRINT A$; LOC(1)"), ErrorCode::None);
    EXPECT_EQ(w.output(), "ABCDEFGH 0 \n");
}

TEST(SerialPort, APeerThatHangsUpIsAnErrorNotAHang)
{
    Peer peer;
    Wired w(peer.mapping());
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #1"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    peer.send("AB");
    peer.hang_up();
    // Bytes received before the hang-up are still delivered; the error comes only when a read
    // needs more than the buffer has.
    ASSERT_EQ(w.t->run("A$ = INPUT$(2, #1): PRINT A$"), ErrorCode::None);
    EXPECT_EQ(w.t->run("A$ = INPUT$(1, #1)"), ErrorCode::DeviceIoError);
    // Clear to send is gone with the connection.
    EXPECT_EQ(w.t->run("PRINT #1, \"X\""), ErrorCode::DeviceTimeout);
    EXPECT_EQ(w.t->run("CLOSE"), ErrorCode::None);
    EXPECT_EQ(w.output(), "AB\n");
}

// listen: each OPEN takes one connection; one made before the OPEN is there at once, and
// with DS0 the port opens without one and takes it when it comes.
TEST(SerialPort, AListeningPortTakesOneConnectionPerOpen)
{
    Wired w("listen:127.0.0.1:0");
    // Port 0 in the mapping lets the system choose, and the description tells which port it was. A
    // result of 0 from rfind with start 0 means that the text begins with this prefix.
    ASSERT_EQ(w.path.rfind("listening on 127.0.0.1:", 0), 0u) << w.path;
    int port = std::stoi(w.path.substr(w.path.rfind(':') + 1));
    auto connect_peer = [&] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    auto receive = [](int fd, size_t n) {
        std::string got;
        for (pollfd p{fd, POLLIN, 0}; got.size() < n && poll(&p, 1, 3000) == 1;) {
            char buffer[64];
            ssize_t k = recv(fd, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (k <= 0)
                break;
            got.append(buffer, static_cast<size_t>(k));
        }
        return got;
    };
    // Connects before any OPEN. The listening socket holds the connection until the port takes it.
    int first = connect_peer();
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #1: PRINT #1, \"PING\""), ErrorCode::None);
    EXPECT_EQ(receive(first, 5), "PING\r");
    ASSERT_EQ(send(first, "PONG", 4, MSG_NOSIGNAL), 4);
    ASSERT_EQ(w.t->run("PRINT INPUT$(4, #1)"), ErrorCode::None);
    close(first);
    EXPECT_EQ(w.t->run("A$ = INPUT$(1, #1)"), ErrorCode::DeviceIoError);
    ASSERT_EQ(w.t->run("CLOSE"), ErrorCode::None);
    // The first connection was used up by the earlier OPEN and no other is waiting, so the wait
    // for data set ready runs out, on the virtual clock.
    EXPECT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #1"), ErrorCode::DeviceTimeout);  // nobody
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1,DS0\" AS #1"), ErrorCode::None);
    int second = connect_peer();
    ASSERT_EQ(send(second, "LATE", 4, MSG_NOSIGNAL), 4);
    // The port was opened without a peer; the read is what waits for the connection to be taken
    // and its bytes to arrive.
    ASSERT_EQ(w.t->run("PRINT INPUT$(4, #1): PRINT #1, \"OK\": CLOSE"), ErrorCode::None);
    EXPECT_EQ(receive(second, 3), "OK\r");
    close(second);
    EXPECT_EQ(w.output(), "PONG\nLATE\n");
}

TEST(SerialPort, TcpWithNothingListeningIsUnavailable)
{
    std::string mapping;
    {
        // The peer lives just long enough to get a port number. Leaving the block closes its
        // listener, so the mapping names a port where nobody answers.
        Peer gone;
        mapping = gone.mapping();
    }
    Wired w(mapping);
    EXPECT_EQ(w.t->run("OPEN \"COM1:\" AS #1"), ErrorCode::DeviceUnavailable);
    EXPECT_EQ(w.t->run("OPEN \"COM2:\" AS #1"), ErrorCode::DeviceUnavailable);  // not wired
}

TEST(SerialPort, HandshakeLinesTimeOutOnAPtyWithNobodyAtTheOtherEnd)
{
    Wired w("pty");
    ASSERT_FALSE(w.path.empty());
    FakeClock& clock = w.t->host.fake_clock;
    struct Case {
        const char* statement;
        ErrorCode error;
        uint64_t waited_ms;
    };
    // The order matters, since the cases share one interpreter. The first two OPENs fail and leave
    // #1 free, the third opens it for the PRINT in the fourth, and from then on each case closes
    // the channel first. RS removes the wait for clear to send, so the sixth prints at once.
    const Case cases[] = {
        {"OPEN \"COM1:9600,N,8,1\" AS #1", ErrorCode::DeviceTimeout, 1000},       // DS
        {"OPEN \"COM1:9600,N,8,1,DS0,CD25\" AS #1", ErrorCode::DeviceTimeout, 25}, // CD
        {"OPEN \"COM1:9600,N,8,1,DS0\" AS #1", ErrorCode::None, 0},
        {"PRINT #1, \"A\"", ErrorCode::DeviceTimeout, 1000},                       // CS
        {"CLOSE: OPEN \"COM1:9600,N,8,1,DS0,CS40\" AS #1: PRINT #1, \"A\"", ErrorCode::DeviceTimeout, 40},
        {"CLOSE: OPEN \"COM1:9600,N,8,1,RS,DS0\" AS #1: PRINT #1, \"A\";", ErrorCode::None, 0},
        {"CLOSE: OPEN \"COM1:9600,N,8,1,RS,CS,DS,CD\" AS #1", ErrorCode::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        uint64_t before = clock.ticks_ms;
        EXPECT_EQ(w.t->run(c.statement), c.error);
        // The clock is the fake one, so the waits cost no real time and can be checked closely: at
        // least the timeout and less than 50 ms beyond it.
        EXPECT_GE(clock.ticks_ms - before, c.waited_ms);
        EXPECT_LT(clock.ticks_ms - before, c.waited_ms + 50);
    }
    ASSERT_EQ(w.t->run("CLOSE"), ErrorCode::None);
    // With a program holding the other side open every line is there.
    int far_end = open(w.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far_end, 0);
    // The same OPEN timed out in the first case; now its default waits are met because the other
    // side is held open.
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #1: PRINT #1, \"HI\""), ErrorCode::None);
    std::string got;
    for (pollfd p{far_end, POLLIN, 0}; got.size() < 3 && poll(&p, 1, 3000) == 1;) {
        char c;
        if (read(far_end, &c, 1) != 1)
            break;
        got += c;
    }
    EXPECT_EQ(got, "HI\r");
    ASSERT_EQ(write(far_end, "Z", 1), 1);
    EXPECT_EQ(w.loc_reaching(1), 1);
    // The other side going away is an error for a reader waiting on it.
    close(far_end);
    // The Z was already in the buffer when the far end closed, so this read succeeds and the next
    // one fails.
    ASSERT_EQ(w.t->run("A$ = INPUT$(1, #1)"), ErrorCode::None);
    EXPECT_EQ(w.t->run("A$ = INPUT$(1, #1)"), ErrorCode::DeviceIoError);
}

TEST(SerialPort, PortStaysOnOneChannelAndRandomModeUsesTheRecordBuffer)
{
    Peer peer;
    Wired w(peer.mapping());
    ASSERT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1,BIN\" AS #1 LEN=4"), ErrorCode::None);
    ASSERT_TRUE(peer.accept_connection());
    EXPECT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1\" AS #2"), ErrorCode::FileAlreadyOpen);
    // Here the number after GET is a byte count, not a record number; 5 is more than the record
    // length of 4 set by LEN.
    EXPECT_EQ(w.t->run("GET #1, 5"), ErrorCode::IllegalFunctionCall);
    peer.send("WXYZ");
    // GET without a count fills the whole record, 4 bytes. LSET pads PQ with spaces to the field's
    // width, but the count of 2 sends just the two letters.
    ASSERT_EQ(w.t->run("FIELD #1, 4 AS R$: GET #1: PRINT R$: LSET R$ = \"PQ\": PUT #1, 2"),
              ErrorCode::None);
    EXPECT_EQ(w.output(), "WXYZ\n");
    EXPECT_EQ(peer.receive(2), "PQ");
    // The settings in use are in the port's record: speed, data bits, parity, stop bits.
    ASSERT_EQ(w.t->run("A = &H" + [] {
                  char hex[8];
                  std::snprintf(hex, sizeof hex, "%X", serial_records_address);
                  return std::string(hex);
              }() + ": PRINT PEEK(A+1) + 256 * PEEK(A+2); PEEK(A+3); PEEK(A+4); PEEK(A+5)"),
              ErrorCode::None);
    // The speed is stored low byte first: 9600 is 128 + 256 * 37. Parity 0 stands for N and stop
    // code 0 for one stop bit. The first line is left from the earlier PRINT.
    EXPECT_EQ(w.output(), "WXYZ\n 9600  8  0  0 \n");
}

TEST(SerialPort, RandomBytesSentFastAreAllReceived)
{
    Peer peer;
    Wired w(peer.mapping(), buffer_of(32766));
    const char* env = std::getenv("DRAVELIN_SERIAL_FUZZ_BYTES");
    size_t count = env != nullptr ? std::strtoul(env, nullptr, 10) : 8192;
    // The upper limit equals the buffer size, so the whole burst fits even if the program reads
    // nothing until it has all arrived, and no overflow can spoil the sum.
    count = std::min<size_t>(std::max<size_t>(count, 255), 32766);
    std::mt19937 random(1234);
    std::string bytes;
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(random() & 0xFF);
        // The cast is needed where char is signed: byte 255 would otherwise add -1.
        sum += static_cast<uint8_t>(bytes.back());
    }
    std::thread far_end([&] {
        if (peer.accept_connection())
            peer.send(bytes);
    });
    w.t->store_line("10 OPEN \"COM1:9600,N,8,1\" AS #1: N = " + std::to_string(count));
    // Reads go in pieces of at most 255, the longest string. The default 8192 bytes make 32 full
    // pieces and a last one of 32.
    w.t->store_line("20 WHILE N > 0: K = N: IF K > 255 THEN K = 255");
    w.t->store_line("30 A$ = INPUT$(K, #1): N = N - K");
    w.t->store_line("40 FOR I = 1 TO K: S = S + ASC(MID$(A$, I, 1)): NEXT: WEND: PRINT S");
    w.t->run("RUN");
    far_end.join();
    EXPECT_EQ(w.output(), " " + std::to_string(sum) + " \n");
}

TEST(SerialPort, ABurstIntoATinyBufferNeverHangsOrCrashes)
{
    Peer peer;
    Wired w(peer.mapping(), buffer_of(16));
    std::mt19937 random(99);
    std::string bytes(4096, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    // The burst follows the program's first byte, so that it comes once the port is open.
    std::thread far_end([&] {
        if (peer.accept_connection() && peer.receive(1) == "G") {
            // 4096 bytes into a 16-byte buffer make overflows likely but not certain, and how many
            // bytes get through depends on timing. The program therefore checks just bounds on R
            // and does not print V.
            peer.send(bytes);
            peer.hang_up();
        }
    });
    // Reads until the hang-up, counting the overflows on the way.
    w.t->store_line("10 ON ERROR GOTO 100: OPEN \"COM1:9600,N,8,1\" AS #1: PRINT #1, \"G\";");
    w.t->store_line("20 A$ = INPUT$(1, #1): R = R + 1: GOTO 20");
    w.t->store_line("100 IF ERR = 69 THEN V = V + 1: RESUME");
    w.t->store_line("110 PRINT ERR; R > 0; R <= 4096: END");
    w.run_program();
    far_end.join();
    EXPECT_EQ(w.output(), " 57 -1 -1 \n");
}

// A device path: here the slave side of a pseudo-terminal pair the test holds, which takes
// termios settings like a serial device but has no modem lines to read (they count as there).
TEST(SerialPort, ADevicePathIsOpenedWithTheLineSettings)
{
    // The test keeps the master side open throughout; the interpreter opens the slave by its path,
    // as it would a real port.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string path = ptsname(master);
    {
        Wired w(path);
        ASSERT_EQ(w.t->run("OPEN \"COM1:2400,N,8,1,BIN\" AS #1: PRINT #1, \"UP\""), ErrorCode::None);
        std::string got;
        for (pollfd p{master, POLLIN, 0}; got.size() < 4 && poll(&p, 1, 3000) == 1;) {
            char buffer[16];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "UP\r\n");  // raw: no output processing on the way
        // Terminal settings belong to the device, not to a descriptor, so a second open of the
        // slave sees what the interpreter set. It has to be done before CLOSE.
        int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        close(slave);
        // The escape \xFF ends at the letter o because that is not a hexadecimal digit; a text
        // starting with a to f here would be read as part of the number.
        ASSERT_EQ(write(master, "\xFFok\r", 4), 4);  // a 0xFF survives the error marking
        ASSERT_EQ(w.t->run("LINE INPUT #1, A$: PRINT ASC(A$); MID$(A$, 2)"), ErrorCode::None);
        EXPECT_EQ(w.output(), " 255 ok\n");
        ASSERT_EQ(w.t->run("CLOSE"), ErrorCode::None);
    }
    close(master);
}

TEST(CommOptions, FieldsAndOptions)
{
    struct Case {
        const char* text;
        uint32_t speed;
        // Codes, not the written values: parity 0 to 4 is N, O, E, M, S, and stop 0, 1, 2 is one,
        // one and a half, two. Data bits are the number itself. The rows follow this order.
        uint8_t parity, data, stop;
        // Timeouts in milliseconds. A name without a number means 0, and a number too large for 16
        // bits is held at 65535, as CD99999 shows. RS sets the CS wait to 0 unless a CS option
        // gives one, as CS250 does.
        uint16_t cd, cs, ds;
        // From the rows: 1 is binary mode, 2 RS, 4 LF, 16 a mode named outright, 32 a CD option,
        // 64 PE. ASC therefore gives 16 alone and BIN 1 + 16, while naming no mode gives 1.
        uint8_t flags;
    };
    const Case cases[] = {
        {"", 300, 2, 7, 0, 0, 1000, 1000, 1},
        {"110,N,8", 110, 0, 8, 2, 0, 1000, 1000, 1},
        {"75,,5", 75, 2, 5, 1, 0, 1000, 1000, 1},        // 1.5 stop bits at low speed with 5 bits
        {"9600,n,8,1,rs,cs,ds,cd", 9600, 0, 8, 0, 0, 0, 0, 1 | 2 | 32},
        {" 1200 , O , 7 , 1.5 , LF , PE ", 1200, 1, 7, 1, 0, 1000, 1000, 1 | 4 | 64},
        {"2400,S,6,2,RS", 2400, 4, 6, 2, 0, 0, 1000, 1 | 2},        // RS also drops the CS wait
        {"2400,M,,,RS,CS250,CD99999", 2400, 3, 7, 0, 65535, 250, 1000, 1 | 2 | 32},
        {"300,E,7,1,ASC", 300, 2, 7, 0, 0, 1000, 1000, 16},
        {"300,E,7,1,BIN,DS0", 300, 2, 7, 0, 0, 1000, 0, 1 | 16},
        {"19200,E,8", 19200, 2, 8, 0, 0, 1000, 1000, 1},  // refused later, when the port is set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<CommOptions> o = parse_comm_options(c.text);
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->speed, c.speed);
        EXPECT_EQ(o->parity, c.parity);
        EXPECT_EQ(o->data_bits, c.data);
        EXPECT_EQ(o->stop_bits, c.stop);
        EXPECT_EQ(o->cd_timeout, c.cd);
        EXPECT_EQ(o->cs_timeout, c.cs);
        EXPECT_EQ(o->ds_timeout, c.ds);
        EXPECT_EQ(o->flags, c.flags);
    }
    // An empty field among the first four takes its default, but an empty option after them is
    // refused, as in the trailing comma here. BIN and ASC may appear once between them, RS takes
    // no number, and six digits are too many.
    for (const char* bad : {"123456", "12A", "9600,X", "9600,NE", "9600,N,9", "9600,N,3",
                            "9600,N,8,3", "9600,N,8,1.2", "9600,N,8,1,", "9600,N,8,1,XY",
                            "1200,,,,BIN,ASC", "1200,,,,ASC,ASC", "1200,,,,CS123456",
                            "1200,,,,DSX", "1200,,,,RS1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_comm_options(bad).has_value());
    }
}

// Random option strings against a port with nobody at the other end: every OPEN ends with
// one of the port's errors or opens, and the port can always be closed and opened again.
TEST(CommOptions, RandomOptionStringsNeverCrashOrHang)
{
    Wired w("pty");
    const char* env = std::getenv("DRAVELIN_SERIAL_FUZZ_ROUNDS");
    int rounds = env != nullptr ? std::atoi(env) : 300;
    static const char* pieces[] = {"9600", "110", "75", "19200", "0", "N", "E", "O", "M", "S",
                                   "8", "7", "5", "4", "1", "2", "1.5", "RS", "CS", "CS0",
                                   "DS0", "DS10", "CD0", "CD5", "LF", "PE", "BIN", "ASC", "",
                                   " ", "X", "\"", ":", "99999", "123456"};
    // A fixed seed makes each run try the same strings, so a failure can be repeated; the trace
    // shows the options.
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        std::string options;
        int fields = static_cast<int>(random() % 9);
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                options += random() % 8 == 0 ? ";" : ",";
            options += pieces[random() % std::size(pieces)];
        }
        SCOPED_TRACE(options);
        // The parser alone predicts the result: what it refuses, OPEN must refuse as a bad file
        // name. The reverse does not hold, since 19200,E,8 parses but is turned down when the port
        // is set.
        bool well_formed = parse_comm_options(options).has_value();
        std::string quoted;
        // A BASIC literal cannot contain a quote, so each one closes the literal, adds CHR$(34)
        // and opens it again.
        for (char c : options)
            quoted += c == '"' ? std::string("\"+CHR$(34)+\"") : std::string(1, c);
        ErrorCode e = w.t->run("OPEN \"COM1:" + quoted + "\" AS #1");
        if (!well_formed)
            EXPECT_EQ(e, ErrorCode::BadFileName);
        else
            EXPECT_TRUE(e == ErrorCode::None || e == ErrorCode::BadFileName ||
                        e == ErrorCode::DeviceTimeout)
                << static_cast<int>(e);
        // Must succeed whether or not the OPEN did, and frees #1 and the port for the next round.
        ASSERT_EQ(w.t->run("CLOSE"), ErrorCode::None);
    }
    // After all the rounds a plain OPEN still works; DS0 and CS0 drop the waits that nobody at the
    // other end could satisfy.
    EXPECT_EQ(w.t->run("OPEN \"COM1:9600,N,8,1,DS0,CS0\" AS #1"), ErrorCode::None);
}

} // namespace
} // namespace dravelin::testing
