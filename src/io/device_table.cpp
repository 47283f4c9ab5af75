/*
 * Maps a file specification to a device code and a device code to the driver that carries out its
 * operations. The code from device_of_spec is stored in a channel's block when it is opened;
 * driver_for later turns it back into a table of function pointers, so callers need no knowledge
 * of the device. The console drivers here keep no buffer: characters go straight to the console.
 * The shared block and line-end helpers look the driver up again and go through its character
 * operations, so each device's width and column handling still applies.
 */
#include "io/device_table.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "core/char_classes.h"
#include "core/errors.h"
#include "io/channels.h"
#include "io/disk_files.h"
#include "io/printer_device.h"
#include "io/serial_device.h"

#include <array>

namespace dravelin {
namespace {

// The order fixes the device codes: index i gives code -1 - i, so KYBD is -1, LPT1 (index 3) is -4
// and COM2 (index 7) is -8. Reordering would send names to the wrong driver in driver_for.
constexpr std::array<std::string_view, 8> device_names = {"KYBD", "SCRN", "CONS", "LPT1",
                                                          "LPT2", "LPT3", "COM1", "COM2"};

// --- Operations a device lacks.
bool no_eof(Interpreter& in, Fcb)
{
    // No return value is needed here or in the stubs below, since unsupported_operation is
    // declared noreturn.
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
void no_set_width(Interpreter& in, int8_t, uint8_t)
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
// These devices hold no handle and no waiting output, so there is nothing to flush; releasing the
// block is left to close_channel.
void close_nothing(Interpreter&, Fcb) {}
uint8_t block_column(Interpreter&, Fcb f)
{
    return f.byte(FcbField::Column);
}
uint8_t unlimited_width(Interpreter&, int8_t)
{
    return 255;
}

} // namespace

int console_read_byte(Interpreter& in)
{
    KeyboardByte b = dravelin::kybd_read_char(in);
    return b.end_of_file ? -1 : b.byte;
}

namespace {

// KYBD: reads keys through the console's keyboard device: Ctrl-Z is the end of the file,
// function keys without soft-key text are skipped and other extended keys read as 254.
bool kybd_eof(Interpreter& in, Fcb)
{
    return dravelin::kybd_eof(in) != 0;
}
uint16_t kybd_loc(Interpreter& in, Fcb)
{
    return static_cast<uint16_t>(dravelin::kybd_loc(in));
}
uint32_t kybd_lof(Interpreter& in, Fcb)
{
    return static_cast<uint32_t>(dravelin::kybd_lof(in));
}
int kybd_read_char(Interpreter& in, Fcb)
{
    return console_read_byte(in);
}
void kybd_write_char(Interpreter& in, Fcb, uint8_t c)
{
    console_output(in, c);
}
// Takes the console's real column rather than the block's Column byte, so files open on the screen
// and direct console output agree on the position.
uint8_t console_device_column(Interpreter& in, Fcb)
{
    return static_cast<uint8_t>(console_column(in));
}
uint8_t screen_width(Interpreter& in, int8_t)
{
    return in.console.width;
}
// WIDTH "SCRN:" (and "KYBD:"): 255 makes SCRN: files unlimited without touching the screen;
// any other width changes the screen's.
void scrn_device_set_width(Interpreter& in, int8_t, uint8_t width)
{
    scrn_set_width(in, width);
}
void kybd_open(Interpreter& in, uint8_t number, uint8_t mode, uint16_t)
{
    // Random is accepted as input; other modes go on unchanged and fail the Input-only check in
    // allocate_fcb with "Bad file mode".
    if (mode == FileMode::Random)
        mode = FileMode::Input;
    allocate_fcb(in, number, device_block_bytes, FileMode::Input, mode, 255, 0, DeviceCode::Kybd);
}

// --- SCRN: the console with a width of its own.
void scrn_open(Interpreter& in, uint8_t number, uint8_t mode, uint16_t)
{
    allocate_fcb(in, number, device_block_bytes, FileMode::Output, mode, scrn_open_width(in),
                 static_cast<uint8_t>(console_column(in)), DeviceCode::Scrn);
}
// Both width rules (a line end past the file's width, staying on the row past the screen's
// last column) are the console's.
void scrn_write_char(Interpreter& in, Fcb f, uint8_t c)
{
    dravelin::scrn_write_char(in, f.byte(FcbField::Width), c);
}

// --- CONS: every mode taken as output, width unlimited. Characters go through the
// console's own output (so a redirected standard output gets them as the console's text
// does, and a terminal front end is never written behind its back); the byte 255 is not
// written.
void cons_open(Interpreter& in, uint8_t number, uint8_t, uint16_t)
{
    // The requested mode is ignored: Output is passed both as the allowed and the actual mode, so
    // the mode check cannot fail.
    allocate_fcb(in, number, device_block_bytes, FileMode::Output, FileMode::Output, 255, 0,
                 DeviceCode::Cons);
}
void cons_write_char(Interpreter& in, Fcb f, uint8_t c)
{
    if (c != 255)
        console_output(in, c);
    f.set_byte(FcbField::Column, track_column(c, f.byte(FcbField::Column)));
}

// The entries are positional and must follow the field order of DeviceDriver. close_nothing and
// end_line_cr_lf have the same signature, so swapping them would still compile.
constexpr DeviceDriver kybd_driver = {
    kybd_eof, kybd_loc, kybd_lof, close_nothing, scrn_device_set_width, no_record_io, kybd_open,
    kybd_read_char, kybd_write_char, console_device_column, screen_width,
    read_block_by_chars, write_block_by_chars, end_line_cr_lf,
};

constexpr DeviceDriver scrn_driver = {
    no_eof, no_loc, no_lof, close_nothing, scrn_device_set_width, no_record_io, scrn_open,
    no_read_char, scrn_write_char, console_device_column, screen_width,
    read_block_by_chars, write_block_by_chars, end_line_cr_lf,
};

constexpr DeviceDriver cons_driver = {
    no_eof, no_loc, no_lof, close_nothing, no_set_width, no_record_io, cons_open,
    no_read_char, cons_write_char, block_column, unlimited_width,
    read_block_by_chars, write_block_by_chars, end_line_cr_lf,
};

} // namespace

void unsupported_operation(Interpreter& in)
{
    raise_error(in, ErrorCode::BadFileMode);
}

bool read_block_by_chars(Interpreter& in, Fcb f, std::span<uint8_t> data)
{
    const DeviceDriver& driver = driver_for(f.device());
    for (uint8_t& byte : data) {
        int c = driver.device_read_char(in, f);
        // Bytes stored before the end stay in data, but their count is not returned. An empty span
        // gives true without reading.
        if (c < 0)
            return false;
        byte = static_cast<uint8_t>(c);
    }
    return true;
}

void write_block_by_chars(Interpreter& in, Fcb f, std::span<const uint8_t> data)
{
    const DeviceDriver& driver = driver_for(f.device());
    for (uint8_t byte : data)
        driver.device_write_char(in, f, byte);
}

void end_line_cr_lf(Interpreter& in, Fcb f)
{
    const DeviceDriver& driver = driver_for(f.device());
    driver.device_write_char(in, f, '\r');
    driver.device_write_char(in, f, '\n');
}

bool needs_wrap(uint8_t c, uint8_t width, uint8_t column)
{
    // With width 80, a character at column 79 still fits and one at column 80 wraps first. Control
    // characters never wrap, so the carriage return and line feed of a wrap cannot cause another.
    return c >= 32 && width != 255 && column >= width;
}

uint8_t track_column(uint8_t c, uint8_t column)
{
    // The column is one byte, so 255 + 1 becomes 0. Tab and line feed fall through and leave it
    // unchanged.
    if (c >= 32)
        return static_cast<uint8_t>(column + 1);
    if (c == '\r')
        return 0;
    if (c == 8 && column != 0)
        return static_cast<uint8_t>(column - 1);
    return column;
}

const DeviceDriver& driver_for(int8_t device)
{
    switch (device) {
    case DeviceCode::Kybd: return kybd_driver;
    case DeviceCode::Scrn: return scrn_driver;
    case DeviceCode::Cons: return cons_driver;
    case DeviceCode::Lpt1:
    case DeviceCode::Lpt2:
    case DeviceCode::Lpt3: return printer_driver;
    case DeviceCode::Com1:
    case DeviceCode::Com2: return serial_driver;
    // Takes code 0 and drives 1 to 26, but also any code not listed above.
    default: return disk_driver;
    }
}

int8_t device_of_spec(Interpreter& in, std::string_view spec)
{
    // Only the first colon counts, and the text after it is not examined here.
    size_t colon = spec.find(':');
    if (colon == std::string_view::npos)
        return DeviceCode::Disk;
    if (colon == 0)
        raise_error(in, ErrorCode::BadFileName);
    if (colon == 1) {
        // "@" gives 0, the plain disk code, and "c" gives 67 - 64 = 3; a digit such as "1" gives
        // -15 and is refused.
        int drive = to_upper(static_cast<uint8_t>(spec[0])) - 64;
        if (drive < 0 || drive > 26)
            raise_error(in, ErrorCode::BadFileName);
        return static_cast<int8_t>(drive);
    }
    std::string_view part = spec.substr(0, colon);
    for (size_t i = 0; i < device_names.size(); ++i) {
        std::string_view name = device_names[i];
        if (name.size() != part.size())
            continue;
        bool same = true;
        // Only the specification's side is upper-cased, so the names in the table must be
        // capitals: "lpt2:" matches index 4 and returns -5.
        for (size_t j = 0; j < name.size(); ++j)
            same = same && to_upper(static_cast<uint8_t>(part[j])) == static_cast<uint8_t>(name[j]);
        if (same)
            return static_cast<int8_t>(-1 - static_cast<int>(i));
    }
    raise_error(in, ErrorCode::BadFileName);
}

} // namespace dravelin
