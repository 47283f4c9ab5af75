/*
 * Runs the two COM ports as channels. The line's receive thread calls CommRing::receive, which
 * filters bytes by line condition and modem state; the interpreter takes them in read_port_byte,
 * on which character, record and ASCII end-of-file reads rest. Sending goes through com_send,
 * which first waits for the modem lines. An open port has a line, a ring, a bit in open_ports and
 * a Channel word: serial_open sets them, and close_port clears them together. poll_serial_events
 * compares the ring with the channel's seen_field to latch events.
 */
#include "io/serial_device.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "core/statement_loop.h"
#include "events/event_traps.h"
#include "io/channels.h"
#include "io/serial_state.h"

#include <atomic>
#include <vector>

namespace dravelin {

// The receive ring of one open port. The line's receive thread writes the put position, the
// pending error and the end-of-file flag; the interpreter writes only the take position.
// One slot more than the buffer size keeps a full ring apart from an empty one.
struct CommRing final : LineReceiver {
    // The options are copied into constants, so the receive thread does not read the port's record
    // in the data area. With 7 data bits the mask is (1 << 7) - 1 = 0x7F, with 8 it is 0xFF.
    // Incoming bytes need data set ready or carrier only when that timeout is not zero.
    CommRing(size_t size, const CommOptions& options)
        : slots(size + 1),
          data_mask(static_cast<uint8_t>((1u << options.data_bits) - 1)),
          seven_bit(options.data_bits <= 7),
          ascii((options.flags & CommFlag::Binary) == 0),
          check_parity((options.flags & CommFlag::ParityErrors) != 0),
          need_dsr(options.ds_timeout != 0),
          need_cd(options.cd_timeout != 0)
    {
    }

    size_t count() const
    {
        // Acquire pairs with the release in store(), so the bytes counted here are already in
        // their slots. The take position belongs to the interpreter, which needs no ordering to
        // read it back.
        size_t p = put.load(std::memory_order_acquire);
        size_t t = take.load(std::memory_order_relaxed);
        // Adding the size keeps the unsigned difference from wrapping below zero: with 257 slots,
        // put 5 and take 250 give (5 + 257 - 250) % 257 = 12.
        return (p + slots.size() - t) % slots.size();
    }
    size_t free_space() const { return slots.size() - 1 - count(); }

    // The next byte; only called when count() is not zero.
    uint8_t take_byte()
    {
        size_t t = take.load(std::memory_order_relaxed);
        uint8_t b = slots[t];
        // Released only after the slot has been read, because the receive thread may write that
        // slot again from here on.
        take.store((t + 1) % slots.size(), std::memory_order_release);
        return b;
    }

    // Runs on the receive thread, so it raises nothing itself: it leaves a code in pending_error
    // for read_port_byte. A byte with a line error is still stored; a good one is dropped when a
    // needed modem line is down or the stream has ended.
    void receive(uint8_t byte, LineCondition condition, ModemLines lines) override
    {
        byte &= data_mask;
        uint8_t error = 0;
        switch (condition) {
        case LineCondition::Good: break;
        // Without the parity option the byte is taken as a good one and goes through the checks
        // below.
        case LineCondition::Parity: error = check_parity ? 2 : 0; break;
        case LineCondition::Overrun: error = 6; break;
        case LineCondition::Framing: error = 7; break;
        case LineCondition::Break: error = 255; break;
        }
        if (error != 0) {
            // There is room for one code: a later error replaces one not yet read.
            pending_error.store(error, std::memory_order_release);
            // With 7 data bits or fewer the top bit is free after masking, so it marks a faulty
            // byte: 0x41 is stored as 0xC1.
            if (seven_bit)
                byte |= 0x80;
            store(byte);
            return;
        }
        if (need_dsr && !lines.data_set_ready) {
            pending_error.store(4, std::memory_order_release);
            return;
        }
        if (need_cd && !lines.carrier_detect) {
            pending_error.store(5, std::memory_order_release);
            return;
        }
        // A byte after the end of an ASCII stream is dropped and reported with code 1, the same as
        // a full ring.
        if (end_of_file.load(std::memory_order_relaxed)) {
            pending_error.store(1, std::memory_order_release);
            return;
        }
        // The Ctrl-Z itself is not stored; read_port_byte supplies one whenever it finds the ring
        // empty and this flag set.
        if (ascii && byte == 26) {
            end_of_file.store(true, std::memory_order_release);
            return;
        }
        store(byte);
    }

    void store(uint8_t byte)
    {
        size_t p = put.load(std::memory_order_relaxed);
        size_t next = (p + 1) % slots.size();
        // Acquire pairs with the release in take_byte, so a slot is written again only after its
        // old byte has been read. Advancing onto the take position would make a full ring look
        // empty.
        if (next == take.load(std::memory_order_acquire)) {
            pending_error.store(1, std::memory_order_release);  // full: the byte is lost
            return;
        }
        slots[p] = byte;
        // Published after the slot is written; the other order would let the interpreter read a
        // stale byte.
        put.store(next, std::memory_order_release);
    }

    std::vector<uint8_t> slots;
    std::atomic<size_t> put{0};
    std::atomic<size_t> take{0};
    // 0 for none, else a code that raise_driver_error understands.
    std::atomic<uint8_t> pending_error{0};
    std::atomic<bool> end_of_file{false};
    const uint8_t data_mask;
    const bool seven_bit;
    const bool ascii;
    const bool check_parity;
    const bool need_dsr;
    const bool need_cd;
};

// Defined here, where CommRing is a complete type, as destroying the rings requires.
SerialState::SerialState() = default;

SerialState::~SerialState()
{
    // The body runs before the members are destroyed, so each line is closed while the ring it was
    // given as receiver still exists.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != nullptr)
            lines[i]->close(0);
}

namespace {

// The CommPortState of each port, 24 bytes in the fixed tables:
//   0 port number   1 speed (16)   3 data bits   4 parity   5 stop bits
//   6 CD timeout (16)   8 CS timeout (16)   10 DS timeout (16)   12 option flags
//   13 width   14 column   15 the channel using the port: 256 + its file number, 0 closed
struct PortField {
    enum : uint16_t { Port = 0, Speed = 1, DataBits = 3, Parity = 4, StopBits = 5, CdTimeout = 6,
                      CsTimeout = 8, DsTimeout = 10, Flags = 12, Width = 13, Column = 14,
                      Channel = 15 };
};
constexpr uint16_t port_record_bytes = 24;

// The word at offset 16 of a COM channel's block: the received characters it last saw.
constexpr uint16_t seen_field = 16;

constexpr uint8_t ctrl_z = 26;

uint16_t port_address(int port, uint16_t field)
{
    return static_cast<uint16_t>(serial_records_address + port * port_record_bytes + field);
}

int port_of(int8_t device)
{
    // COM codes run downward, so Com1 gives port 0 and the code below it port 1.
    return DeviceCode::Com1 - device;
}

uint8_t port_byte(const Interpreter& in, int port, uint16_t field)
{
    return in.data.byte(port_address(port, field));
}

void set_port_byte(Interpreter& in, int port, uint16_t field, uint8_t v)
{
    in.data.set_byte(port_address(port, field), v);
}

CommRing& ring_of(Interpreter& in, int port)
{
    // The port must be open: close_port empties this pointer, and there is no test here.
    return *in.serial.rings[static_cast<size_t>(port)];
}

SerialLine& line_of(Interpreter& in, int port)
{
    return *in.serial.lines[static_cast<size_t>(port)];
}

[[noreturn]] void raise_driver_error(Interpreter& in, uint8_t code)
{
    // 1 is a full buffer; 3, 4 and 5 are missing clear to send, data set ready and carrier. The
    // parity, overrun, framing and break codes (2, 6, 7, 255) take the default. No break is
    // needed, as raise_error does not return.
    switch (code) {
    case 1: raise_error(in, ErrorCode::CommunicationBufferOverflow);
    case 3: case 4: case 5: raise_error(in, ErrorCode::DeviceTimeout);
    default: raise_error(in, ErrorCode::DeviceIoError);
    }
}

// Wait up to `timeout` milliseconds of the host clock for a modem line; 0 does not wait.
bool line_comes(Interpreter& in, int port, uint16_t timeout, bool ModemLines::*line)
{
    if (timeout == 0)
        return true;
    HostClock& clock = in.host.clock();
    uint64_t start = clock.monotonic_ms();
    for (;;) {
        // The line is tested before the time, so it is looked at once at least, even if the clock
        // has moved past the timeout.
        if (line_of(in, port).modem_lines().*line)
            return true;
        if (clock.monotonic_ms() - start >= timeout)
            return false;
        machine_wait(in, 1);
    }
}

// Send one byte: clear to send and data set ready must come within their timeouts.
void com_send(Interpreter& in, int port, uint8_t c)
{
    DataArea& d = in.data;
    // The timeouts come from the port's record, where serial_open put them; one that is 0 skips
    // its line altogether.
    if (!line_comes(in, port, d.word(port_address(port, PortField::CsTimeout)),
                    &ModemLines::clear_to_send))
        raise_driver_error(in, 3);
    if (!line_comes(in, port, d.word(port_address(port, PortField::DsTimeout)),
                    &ModemLines::data_set_ready))
        raise_driver_error(in, 4);
    // Bits beyond the word length are cut off: with 7 data bits 0xC1 is sent as 0x41. Ctrl-Z (26)
    // fits even in 5 bits.
    uint8_t mask = static_cast<uint8_t>((1u << port_byte(in, port, PortField::DataBits)) - 1);
    c &= mask;
    if (line_of(in, port).send(&c, 1) != LineStatus::Ok)
        raise_error(in, ErrorCode::DeviceIoError);
}

void close_port(Interpreter& in, int port, int drain_ms)
{
    SerialState& s = in.serial;
    size_t i = static_cast<size_t>(port);
    // The line goes first, because it holds a reference to the ring that is freed below. The line
    // object itself belongs to the host and is only forgotten.
    if (s.lines[i] != nullptr)
        s.lines[i]->close(drain_ms);
    s.lines[i] = nullptr;
    s.rings[i].reset();
    s.open_ports = static_cast<uint8_t>(s.open_ports & ~(1u << port));
    // serial_open takes 0 here as a closed port, so leaving the word would refuse the next open.
    in.data.set_word(port_address(port, PortField::Channel), 0);
}

bool explicit_binary(const Interpreter& in, int port)
{
    uint8_t flags = port_byte(in, port, PortField::Flags);
    // ASC sets BinAscGiven too but clears Binary, so both bits together mean that BIN was written
    // out, not merely assumed.
    return (flags & CommFlag::BinAscGiven) != 0 && (flags & CommFlag::Binary) != 0;
}

bool pushed_back(Fcb f)
{
    return (f.byte(FcbField::Flags) & FcbFlag::PushedBack) != 0;
}

// The next received byte, waiting for one (Ctrl-Break ends the wait). A pending line error
// is raised first. At the end of an ASCII stream the result is Ctrl-Z, which a channel that
// is not binary reads as the end of the file (-1).
int read_port_byte(Interpreter& in, Fcb f)
{
    int port = port_of(f.device());
    CommRing& ring = ring_of(in, port);
    for (;;) {
        // Reading and clearing in one step reports each code once and cannot wipe out one that
        // arrives in between.
        if (uint8_t error = ring.pending_error.exchange(0, std::memory_order_acq_rel))
            raise_driver_error(in, error);
        int c = -1;
        if (ring.count() != 0)
            c = ring.take_byte();
        else if (ring.end_of_file.load(std::memory_order_acquire))
            c = ctrl_z;
        if (c >= 0) {
            // Lowered along with the ring, so that a new byte still counts as news: with 3 waiting
            // and 3 seen, a read leaves 2 and 2, and the next arrival makes 3 > 2. Left at 3, that
            // arrival would latch no event.
            uint16_t seen = f.word(seen_field);
            if (seen != 0)
                f.set_word(seen_field, static_cast<uint16_t>(seen - 1));
            return c == ctrl_z && f.byte(FcbField::Binary) == 0 ? -1 : c;
        }
        // Tested only when nothing could be delivered, so a byte found in the ring is still handed
        // out after the line has dropped.
        if (line_of(in, port).hung_up())
            raise_error(in, ErrorCode::DeviceIoError);
        poll_between_statements(in);  // Ctrl-Break
        // Waiting in steps of 20 milliseconds brings the loop back to the Ctrl-Break poll and the
        // error check even if nothing arrives.
        line_of(in, port).wait_for_input(20);
        machine_clock_waited(in, 20);
    }
}

// --- The channel operations.

void serial_open(Interpreter& in, uint8_t number, uint8_t mode, uint16_t record_length)
{
    std::string_view spec = in.channels.parsed_spec;
    int8_t device = in.channels.parsed_device;
    int port = port_of(device);
    std::optional<CommOptions> parsed = parse_comm_options(spec.substr(spec.find(':') + 1));
    if (!parsed)
        raise_error(in, ErrorCode::BadFileName);
    const CommOptions& o = *parsed;
    // One channel at a time may use a port, since the ring and the record are single.
    if (in.data.word(port_address(port, PortField::Channel)) != 0)
        raise_error(in, ErrorCode::FileAlreadyOpen);
    static constexpr uint32_t speeds[] = {75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600};
    bool known_speed = false;
    for (uint32_t s : speeds)
        known_speed = known_speed || s == o.speed;
    // The parser lets 4 data bits through, but they are refused here, and so is parity with 8 data
    // bits: "9600,E,8" has parity 2 and is a bad file name.
    if (!known_speed || o.data_bits < 5 || (o.data_bits == 8 && o.parity != 0))
        raise_error(in, ErrorCode::BadFileName);
    // This is the last check before the block is allocated, so a spec refused up to here leaves no
    // channel behind.
    SerialLine* line = in.host.serial_line(port);
    if (line == nullptr || in.options.serial_buffer_bytes == 0)
        raise_error(in, ErrorCode::DeviceUnavailable);

    if (mode == FileMode::Append)
        mode = FileMode::Output;
    if (record_length == 0)
        record_length = 128;
    bool random = mode == FileMode::Random;
    // Only a random channel gets room for a record after its block, which serial_record_io uses as
    // its buffer.
    uint16_t bytes = random ? static_cast<uint16_t>(sequential_block_bytes + record_length)
                            : device_block_bytes;
    Fcb f = allocate_fcb(in, number, bytes,
                         FileMode::Input | FileMode::Output | FileMode::Random, mode,
                         port_byte(in, port, PortField::Width), 0, device);
    f.set_byte(FcbField::Binary, (o.flags & CommFlag::Binary) != 0 ? 1 : 0);
    if (random)
        f.set_word(FcbField::RecordLength, record_length);

    DataArea& d = in.data;
    // The record outlives the spec: com_send, the column rules and explicit_binary work from these
    // fields for as long as the port is open.
    set_port_byte(in, port, PortField::Port, static_cast<uint8_t>(port));
    d.set_word(port_address(port, PortField::Speed), static_cast<uint16_t>(o.speed));
    set_port_byte(in, port, PortField::DataBits, o.data_bits);
    set_port_byte(in, port, PortField::Parity, o.parity);
    set_port_byte(in, port, PortField::StopBits, o.stop_bits);
    d.set_word(port_address(port, PortField::CdTimeout), o.cd_timeout);
    d.set_word(port_address(port, PortField::CsTimeout), o.cs_timeout);
    d.set_word(port_address(port, PortField::DsTimeout), o.ds_timeout);
    set_port_byte(in, port, PortField::Flags, o.flags);
    set_port_byte(in, port, PortField::Column, 0);

    LineSettings settings;
    settings.speed = o.speed;
    settings.data_bits = o.data_bits;
    settings.parity = o.parity;
    settings.stop_bits = o.stop_bits;
    settings.request_to_send = (o.flags & CommFlag::NoRts) == 0;
    settings.check_parity = (o.flags & CommFlag::ParityErrors) != 0;
    SerialState& s = in.serial;
    size_t i = static_cast<size_t>(port);
    // The ring must exist before the line is opened, as the line is given it as its receiver.
    s.rings[i] = std::make_unique<CommRing>(in.options.serial_buffer_bytes, o);
    LineStatus status = line->open(settings, *s.rings[i]);
    if (status != LineStatus::Ok) {
        s.rings[i].reset();
        raise_error(in, status == LineStatus::Unavailable ? ErrorCode::DeviceUnavailable
                                                          : ErrorCode::DeviceIoError);
    }
    // Entered before the waits below, because line_comes finds the line through this table.
    s.lines[i] = line;
    s.open_ports = static_cast<uint8_t>(s.open_ports | (1u << port));
    // The 256 keeps an open port apart from the 0 of a closed one, whatever the file number; file
    // 3 is stored as 259.
    d.set_word(port_address(port, PortField::Channel), static_cast<uint16_t>(256 + number));
    uint8_t failure = 0;
    if (!line_comes(in, port, o.ds_timeout, &ModemLines::data_set_ready))
        failure = 4;
    else if (!line_comes(in, port, o.cd_timeout, &ModemLines::carrier_detect))
        failure = 5;
    // The port is fully open by now, so it is closed again before raising; otherwise the next open
    // would find it in use. Nothing has been sent, so there is nothing to drain.
    if (failure != 0) {
        close_port(in, port, 0);
        raise_driver_error(in, failure);
    }
}

void serial_close(Interpreter& in, Fcb f)
{
    int port = port_of(f.device());
    // serial_open allocates the block before it opens the line, so a channel can reach this point
    // without a line.
    if (in.serial.lines[static_cast<size_t>(port)] == nullptr)
        return;
    try {
        // An output or random channel that is not binary tells the other side that the stream has
        // ended.
        if (f.byte(FcbField::Binary) == 0 && f.mode() != FileMode::Input)
            com_send(in, port, ctrl_z);
    } catch (const BasicError&) {
        // The port is released even when the Ctrl-Z cannot be sent, and the error still reaches
        // the caller. The drain is skipped, as the line is not taking bytes.
        close_port(in, port, 0);
        throw;
    }
    close_port(in, port, 100);
}

// A binary channel is at its end whenever the ring is empty. For an ASCII channel the answer
// depends on the next byte, so this may wait for one; it is then kept in the block as pushed back.
// Asking again is harmless: the held byte answers at once, and the ring's end-of-file flag stays
// set.
bool serial_eof(Interpreter& in, Fcb f)
{
    if (pushed_back(f))
        return false;
    int port = port_of(f.device());
    CommRing& ring = ring_of(in, port);
    if (f.byte(FcbField::Binary) != 0)
        return ring.count() == 0;
    int c = read_port_byte(in, f);
    if (c < 0)
        return true;
    f.set_byte(FcbField::PushedBack, static_cast<uint8_t>(c));
    f.set_byte(FcbField::Flags, static_cast<uint8_t>(f.byte(FcbField::Flags) | FcbFlag::PushedBack));
    return false;
}

uint16_t serial_loc(Interpreter& in, Fcb f)
{
    // A byte pushed back by serial_eof has left the ring but not yet reached the program, so it is
    // counted too.
    size_t n = ring_of(in, port_of(f.device())).count() + (pushed_back(f) ? 1 : 0);
    return static_cast<uint16_t>(n > 255 ? 255 : n);
}

uint32_t serial_lof(Interpreter& in, Fcb f)
{
    // An empty ring gives the configured buffer size, since the spare slot is not counted.
    return static_cast<uint32_t>(ring_of(in, port_of(f.device())).free_space());
}

void serial_set_width(Interpreter& in, int8_t device, uint8_t width)
{
    int port = port_of(device);
    set_port_byte(in, port, PortField::Width, width);
    uint16_t channel = in.data.word(port_address(port, PortField::Channel));
    // Writing goes by the width in the channel's block, so an open channel must be changed along
    // with the record. 259 - 256 gives back file 3.
    if (channel != 0)
        if (std::optional<Fcb> f = find_channel(in, static_cast<uint8_t>(channel - 256)))
            f->set_byte(FcbField::Width, width);
}

// Bit 0 of `code` chooses sending over receiving; bit 1 makes `record` a byte count in place of
// the full record length. With a length of 128, code 2 and record 10 read 10 bytes. A count above
// the length is refused before any transfer.
void serial_record_io(Interpreter& in, Fcb f, uint8_t code, uint32_t record)
{
    uint16_t length = f.record_length();
    uint32_t count = (code & 2) != 0 ? record : length;
    if (count > length)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    int port = port_of(f.device());
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t field = static_cast<uint16_t>(FcbField::RecordBuffer + i);
        if ((code & 1) != 0) {
            com_send(in, port, f.byte(field));
        } else {
            int c = read_port_byte(in, f);
            // -1 has no place in a byte, so the end of the stream is stored as Ctrl-Z. Once the
            // ring's end-of-file flag is set, later reads give it again without waiting.
            f.set_byte(field, static_cast<uint8_t>(c < 0 ? ctrl_z : c));
        }
    }
    f.set_byte(FcbField::DataState, 0x80);
}

int serial_read_char(Interpreter& in, Fcb f)
{
    // Takes from the ring only: a character held back by serial_eof must be taken from the block
    // first, or it would come out of order.
    return read_port_byte(in, f);
}

void set_column(Interpreter& in, Fcb f, int port, uint8_t column)
{
    // The column is kept twice, in the port's record and in the channel's block, and both must
    // change together.
    set_port_byte(in, port, PortField::Column, column);
    f.set_byte(FcbField::Column, column);
}

void serial_write_char(Interpreter& in, Fcb f, uint8_t c)
{
    int port = port_of(f.device());
    // A channel opened with BIN gets its bytes as they are: no wrap, no added line feed, no
    // column.
    if (explicit_binary(in, port)) {
        com_send(in, port, c);
        return;
    }
    bool line_feeds = (port_byte(in, port, PortField::Flags) & CommFlag::LineFeed) != 0;
    if (needs_wrap(c, f.byte(FcbField::Width), port_byte(in, port, PortField::Column))) {
        com_send(in, port, '\r');
        com_send(in, port, '\n');
        // Set before the character is tracked, so that it counts from the start of the new line.
        set_column(in, f, port, 0);
    }
    com_send(in, port, c);
    // Stored after the send, so a byte that timed out does not move the column.
    set_column(in, f, port, track_column(c, port_byte(in, port, PortField::Column)));
    if (c == '\r' && line_feeds)
        com_send(in, port, '\n');
}

void serial_end_line(Interpreter& in, Fcb f)
{
    int port = port_of(f.device());
    com_send(in, port, '\r');
    // Without BIN or the LF option a line ends with the carriage return alone.
    if (explicit_binary(in, port) || (port_byte(in, port, PortField::Flags) & CommFlag::LineFeed) != 0)
        com_send(in, port, '\n');
    set_column(in, f, port, 0);
}

uint8_t serial_column(Interpreter& in, Fcb f)
{
    return port_byte(in, port_of(f.device()), PortField::Column);
}

uint8_t serial_width(Interpreter& in, int8_t device)
{
    return port_byte(in, port_of(device), PortField::Width);
}

// Digits only, at most five; "" gives `empty`.
std::optional<uint32_t> small_number(std::string_view digits, uint32_t empty)
{
    if (digits.empty())
        return empty;
    // The limit keeps the value at 99999 or less, so the sum cannot overflow; callers narrow it
    // further.
    if (digits.size() > 5)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

} // namespace

const DeviceDriver serial_driver = {
    serial_eof, serial_loc, serial_lof, serial_close, serial_set_width, serial_record_io,
    serial_open, serial_read_char, serial_write_char, serial_column, serial_width,
    read_block_by_chars, write_block_by_chars, serial_end_line,
};

// Fields are speed, parity, data bits and stop bits by position, then options in free order. An
// empty or absent one of the first four takes its default. The fields are views into the local
// string `s`, which must stay unchanged while they are in use. A result of nullopt becomes a bad
// file name in serial_open.
std::optional<CommOptions> parse_comm_options(std::string_view text)
{
    std::string s;
    for (char c : text) {
        // Blanks go wherever they stand, so "9600, n, 8" is read as "9600,N,8".
        if (c == ' ')
            continue;
        s += static_cast<char>(to_upper(static_cast<uint8_t>(c)));
    }
    std::vector<std::string_view> fields;
    std::string_view rest = s;
    for (;;) {
        size_t comma = rest.find(',');
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    CommOptions o;
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };

    // Any number of up to five digits passes here; serial_open checks it against the speeds it
    // knows.
    std::optional<uint32_t> speed = small_number(field(0), 300);
    if (!speed)
        return std::nullopt;
    o.speed = *speed;

    std::string_view parity = field(1);
    if (!parity.empty()) {
        static constexpr std::string_view letters = "NOEMS";
        size_t p = parity.size() == 1 ? letters.find(parity[0]) : std::string_view::npos;
        if (p == std::string_view::npos)
            return std::nullopt;
        // The code is the letter's position: N is 0, O 1, E 2, M 3 and S 4.
        o.parity = static_cast<uint8_t>(p);
    }

    std::string_view data = field(2);
    if (!data.empty()) {
        if (data.size() != 1 || data[0] < '4' || data[0] > '8')
            return std::nullopt;
        o.data_bits = static_cast<uint8_t>(data[0] - '0');
    }

    std::string_view stop = field(3);
    if (stop.empty())
        o.stop_bits = o.speed > 110 ? 0 : (o.data_bits == 5 ? 1 : 2);
    else if (stop == "1")
        o.stop_bits = 0;
    else if (stop == "2")
        o.stop_bits = 2;
    else if (stop == "1.5")
        o.stop_bits = 1;
    else
        return std::nullopt;

    for (size_t i = 4; i < fields.size(); ++i) {
        std::string_view f = fields[i];
        auto timeout = [&](uint16_t& target) {
            std::optional<uint32_t> ms = small_number(f.substr(2), 0);
            if (!ms)
                return false;
            // Five digits can exceed the 16-bit field, so "CD70000" becomes 65535. "CD" alone
            // gives 0, which does not wait.
            target = static_cast<uint16_t>(*ms > 65535 ? 65535 : *ms);
            return true;
        };
        if (f == "RS") {
            o.flags |= CommFlag::NoRts;
        } else if (f.substr(0, 2) == "CS") {
            if (!timeout(o.cs_timeout))
                return std::nullopt;
            o.flags |= CommFlag::CsGiven;
        } else if (f.substr(0, 2) == "DS") {
            if (!timeout(o.ds_timeout))
                return std::nullopt;
        } else if (f.substr(0, 2) == "CD") {
            if (!timeout(o.cd_timeout))
                return std::nullopt;
        } else if (f == "PE") {
            o.flags |= CommFlag::ParityErrors;
        } else if (f == "LF") {
            o.flags |= CommFlag::LineFeed;
        } else if (f == "BIN" || f == "ASC") {
            // BIN and ASC share one flag, so a second of either is refused, even a repeated "BIN".
            if ((o.flags & CommFlag::BinAscGiven) != 0)
                return std::nullopt;
            o.flags |= CommFlag::BinAscGiven;
            // BIN leaves the Binary bit as CommOptions starts it; only ASC changes it.
            if (f == "ASC")
                o.flags &= static_cast<uint8_t>(~CommFlag::Binary);
        } else {
            // An empty option ends here too, so a comma after the stop bits with nothing behind it
            // is refused.
            return std::nullopt;
        }
    }
    // Decided after the loop, so RS and CS may come in either order. With RS and no CS, com_send
    // does not wait for clear to send.
    if ((o.flags & CommFlag::NoRts) != 0 && (o.flags & CommFlag::CsGiven) == 0)
        o.cs_timeout = 0;
    return o;
}

void serial_init(Interpreter& in)
{
    for (int port = 0; port < 2; ++port) {
        // Clearing the record also zeroes the Channel word, which marks the port closed.
        for (uint16_t i = 0; i < port_record_bytes; ++i)
            in.data.set_byte(port_address(port, i), 0);
        set_port_byte(in, port, PortField::Port, static_cast<uint8_t>(port));
        set_port_byte(in, port, PortField::Width, 255);
    }
}

void poll_serial_events(Interpreter& in)
{
    if (in.serial.open_ports == 0)
        return;
    for (int port = 0; port < 2; ++port) {
        if ((in.serial.open_ports & (1u << port)) == 0)
            continue;
        uint16_t channel = in.data.word(port_address(port, PortField::Channel));
        // The channel's block is needed for its seen count; a port whose channel cannot be found
        // is passed over.
        std::optional<Fcb> f = find_channel(in, static_cast<uint8_t>(channel - 256));
        if (!f)
            continue;
        size_t waiting = ring_of(in, port).count();
        uint16_t seen = f->word(seen_field);
        // A byte pushed back by serial_eof is no longer in the ring's count, so it latches the
        // event by itself.
        if (pushed_back(*f) || waiting > seen) {
            latch_event(in, first_com_event + port);
            // Remembering the count keeps the same waiting bytes from latching the event at every
            // poll; only a rise above it does so again.
            f->set_word(seen_field, static_cast<uint16_t>(waiting));
        }
    }
}

} // namespace dravelin
