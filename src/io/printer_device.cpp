/*
 * Drives the three host printers byte by byte, for channels opened on them and for LPRINT, which
 * uses printer 0. Text passes through write_with_rules, which wraps lines, then send_tracked,
 * which keeps the column and pairs carriage returns with line feeds, then send_byte, which calls
 * the host and raises errors. Binary channels and printer_send_raw call send_byte directly. The
 * column and the carriage-return flag live in the printer's record, so LPRINT and a channel on the
 * same printer stay in step; printer_init must set the records first.
 */
#include "io/printer_device.h"

#include "core/char_classes.h"
#include "core/errors.h"
#include "io/channels.h"

namespace dravelin {
namespace {

// Offsets within a printer's record.
constexpr uint16_t record_bytes = 4;
constexpr uint16_t width_offset = 0;
constexpr uint16_t column_offset = 1;
constexpr uint16_t flags_offset = 2;
constexpr uint8_t last_was_cr = 1;

uint16_t record_address(int index, uint16_t offset)
{
    return static_cast<uint16_t>(printer_records_address + index * record_bytes + offset);
}

int printer_index(int8_t device)
{
    // Device codes run downward from Lpt1, so the code one below it gives index 1.
    return DeviceCode::Lpt1 - device;
}

void set_column(Interpreter& in, int index, uint8_t column)
{
    in.data.set_byte(record_address(index, column_offset), column);
}

// A failure of the printer itself. The column starts again at 0, as after any printer fault.
[[noreturn]] void printer_fault(Interpreter& in, int index, HostError error)
{
    // The record is put back before raising, because raise_error does not return here.
    set_column(in, index, 0);
    in.data.set_byte(record_address(index, flags_offset), 0);
    raise_error(in, error == HostError::DiskFull ? ErrorCode::OutOfPaper : ErrorCode::DeviceFault);
}

// One byte to the host's printer; a line feed or a form feed completes a line or a page and
// hands what was written over.
void send_byte(Interpreter& in, int index, uint8_t c)
{
    HostPrinter* printer = in.host.printer(index);
    if (printer == nullptr) {
        // Nothing attached: the printer never becomes ready.
        set_column(in, index, 0);
        raise_error(in, ErrorCode::DeviceTimeout);
    }
    HostError e = printer->write(&c, 1);
    // An error may come from the write or from this flush; both end in printer_fault.
    if (e == HostError::None && (c == '\n' || c == '\f'))
        e = printer->flush();
    if (e != HostError::None)
        printer_fault(in, index, e);
}

// A byte that the wrap rule lets through: the column follows it; a line feed straight after
// a carriage return was sent already; a carriage return brings its line feed with it,
// except on a random channel of unlimited width.
void send_tracked(Interpreter& in, int index, uint8_t c, bool carriage_return_alone)
{
    uint16_t flags = record_address(index, flags_offset);
    // The column is stored before the byte is sent, so that a fault in send_byte, which sets it to
    // 0, has the last word.
    set_column(in, index, track_column(c, printer_column(in, index)));
    bool after_cr = (in.data.byte(flags) & last_was_cr) != 0;
    in.data.set_byte(flags, 0);
    // The flag was cleared just above, so one line feed at most is swallowed: CR, LF, LF from the
    // program reaches the printer as CR LF LF.
    if (c == '\n' && after_cr)
        return;
    send_byte(in, index, c);
    if (c == '\r' && !carriage_return_alone) {
        // Set before the line feed goes out: if sending it fails, printer_fault clears the flag,
        // and setting it afterwards would be too late to matter.
        in.data.set_byte(flags, last_was_cr);
        send_byte(in, index, '\n');
    }
}

void write_with_rules(Interpreter& in, int index, uint8_t width, uint8_t c, bool cr_alone)
{
    // A wrap puts out one CR and one LF in both cases. Normally the CR brings its own LF and the
    // second call is swallowed; with `cr_alone` the second call sends it.
    if (needs_wrap(c, width, printer_column(in, index))) {
        send_tracked(in, index, '\r', cr_alone);
        send_tracked(in, index, '\n', cr_alone);
    }
    send_tracked(in, index, c, cr_alone);
}

// --- The channel operations.

void printer_open(Interpreter& in, uint8_t number, uint8_t mode, uint16_t record_length)
{
    std::string_view spec = in.channels.parsed_spec;
    // With no colon, find gives npos and npos + 1 is 0, so the whole spec counts as options.
    std::string_view options = spec.substr(spec.find(':') + 1);
    bool binary = false;
    if (options.size() == 3) {
        auto up = [](char c) { return static_cast<char>(to_upper(static_cast<uint8_t>(c))); };
        binary = up(options[0]) == 'B' && up(options[1]) == 'I' && up(options[2]) == 'N';
    }
    // The only option is BIN, in either case; other text after the colon is a bad file name.
    if (!options.empty() && !binary)
        raise_error(in, ErrorCode::BadFileName);
    int8_t device = in.channels.parsed_device;
    int index = printer_index(device);
    uint16_t bytes = static_cast<uint16_t>(device_block_bytes + record_length);
    // The block starts with a copy of the printer's width and column, so a channel opened in the
    // middle of an LPRINT line begins at that column.
    Fcb f = allocate_fcb(in, number, bytes, FileMode::Output | FileMode::Random, mode,
                         printer_width(in, index), printer_column(in, index), device);
    f.set_byte(FcbField::Binary, binary ? 1 : 0);
    f.set_word(FcbField::BufferSize, 1);
    f.set_byte(FcbField::CharDevice, 0x80);
}

void printer_close(Interpreter& in, Fcb f)
{
    // With no printer attached there is nothing to flush, and closing raises no timeout.
    if (HostPrinter* printer = in.host.printer(printer_index(f.device()))) {
        HostError e = printer->flush();
        if (e != HostError::None)
            printer_fault(in, printer_index(f.device()), e);
    }
}

void printer_set_width(Interpreter& in, int8_t device, uint8_t width)
{
    // Changes the printer's record only. printer_write_char takes its width from the channel's
    // block, which was filled at open.
    in.data.set_byte(record_address(printer_index(device), width_offset), width);
}

void printer_write_char(Interpreter& in, Fcb f, uint8_t c)
{
    int index = printer_index(f.device());
    // Binary bytes skip wrapping and tracking, so the printer's column stays as the last text
    // output left it.
    if (f.byte(FcbField::Binary) != 0) {
        send_byte(in, index, c);
        return;
    }
    uint8_t width = f.byte(FcbField::Width);
    write_with_rules(in, index, width, c, f.mode() == FileMode::Random && width == 255);
}

uint8_t printer_device_column(Interpreter& in, Fcb f)
{
    return printer_column(in, printer_index(f.device()));
}

uint8_t printer_device_width(Interpreter& in, int8_t device)
{
    return printer_width(in, printer_index(device));
}

// This and the functions below return no value, so they depend on unsupported_operation not
// returning.
bool no_eof(Interpreter& in, Fcb)
{
    unsupported_operation(in);
}
uint16_t no_loc(Interpreter& in, Fcb)
{
    unsupported_operation(in);
}
uint32_t no_lof(Interpreter& in, Fcb)
{
    unsupported_operation(in);
}
void no_record_io(Interpreter& in, Fcb, uint8_t, uint32_t)
{
    unsupported_operation(in);
}
int no_read_char(Interpreter& in, Fcb)
{
    unsupported_operation(in);
}
bool no_read_block(Interpreter& in, Fcb, std::span<uint8_t>)
{
    unsupported_operation(in);
}

} // namespace

// The entries are matched by position, so their order must follow the members of DeviceDriver.
const DeviceDriver printer_driver = {
    no_eof, no_loc, no_lof, printer_close, printer_set_width, no_record_io, printer_open,
    no_read_char, printer_write_char, printer_device_column, printer_device_width,
    no_read_block, write_block_by_chars, end_line_cr_lf,
};

uint8_t printer_width(const Interpreter& in, int index)
{
    return in.data.byte(record_address(index, width_offset));
}

uint8_t printer_column(const Interpreter& in, int index)
{
    return in.data.byte(record_address(index, column_offset));
}

void printer_init(Interpreter& in)
{
    for (int index = 0; index < printer_count; ++index) {
        in.data.set_byte(record_address(index, width_offset), 80);
        in.data.set_byte(record_address(index, column_offset), 0);
        in.data.set_byte(record_address(index, flags_offset), 0);
    }
}

void lprint_write_char(Interpreter& in, uint8_t c)
{
    // The width is read anew for each character, so a change of the record takes effect at the
    // next one.
    write_with_rules(in, 0, printer_width(in, 0), c, false);
}

void lprint_end_line(Interpreter& in)
{
    // The CR already sends its LF; the second call then finds the flag set, clears it and sends
    // nothing, which leaves the flag clear for the next line.
    send_tracked(in, 0, '\r', false);
    send_tracked(in, 0, '\n', false);
}

void printer_send_raw(Interpreter& in, std::string_view bytes)
{
    for (char c : bytes)
        send_byte(in, 0, static_cast<uint8_t>(c));
    // send_byte does no tracking, so the record is reset by hand; a stale flag would swallow the
    // next line feed.
    set_column(in, 0, 0);
    in.data.set_byte(record_address(0, flags_offset), 0);
}

void end_lprint_line(Interpreter& in)
{
    try {
        // Column 0 means no line is unfinished. A missing printer is skipped, as sending to it
        // would only raise a timeout.
        if (printer_column(in, 0) != 0 && in.host.printer(0) != nullptr)
            lprint_end_line(in);
    } catch (const BasicError&) {
    }
}

void flush_printers(Interpreter& in)
{
    for (int index = 0; index < printer_count; ++index)
        if (HostPrinter* printer = in.host.printer(index))
            printer->flush();
}

} // namespace dravelin
