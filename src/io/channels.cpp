/*
 * Routes the interpreter's character output and input to the console, the printer stream or a
 * numbered file channel, and opens, closes and queries channels through the device drivers. Each
 * channel is a control block in the data area, either a fixed slot or, in dynamic mode, a member
 * of a linked list that grows downward at the expense of string space. A statement selects its
 * channel, transfers through output_char or input_char, and relies on end_file_statement to go
 * back to the console and drop unfinished blocks. The field opening_file marks the block that is
 * half open or half closed, so an error can release it. Allocating or releasing a dynamic block
 * can move other blocks, so an Fcb must be looked up again afterwards.
 */
#include "io/channels.h"

#include "console/console_devices.h"
#include "console/keyboard.h"
#include "core/char_classes.h"

#include <cctype>
#include "core/errors.h"
#include "graphics/drawing.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/device_table.h"
#include "io/printer_device.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <cstring>
#include <optional>
#include <vector>

namespace dravelin {
namespace {

// Consulted afresh by every block function, so the option must not change while blocks exist:
// nothing converts one layout into the other.
bool static_mode(const Interpreter& in)
{
    return in.options.fcb_static_mode;
}

uint32_t static_slot_bytes(const Interpreter& in)
{
    return uint32_t{in.options.max_record_length} + sequential_block_bytes;
}

// The mode-byte address of static slot n.
uint16_t static_slot_base(const Interpreter& in, uint8_t n)
{
    // The result points past the slot's prefix, where the mode byte lies; the number and the link
    // sit below it at negative offsets.
    uint32_t table = uint32_t{fixed_tables_address} + fixed_tables_size;
    return static_cast<uint16_t>(table + n * static_slot_bytes(in) + fcb_prefix_bytes);
}

// A dynamic block's link, checked: it must lead upward and stay inside the block area, so
// a list damaged by POKE ends the walk instead of leading anywhere.
uint16_t next_block(const Interpreter& in, uint16_t base)
{
    // A link of 0, the normal end of the list, also fails the upward test and so needs no case of
    // its own.
    uint16_t link = in.data.word(static_cast<uint16_t>(base - fcb_link_offset));
    if (link <= base || link >= in.data.stack_limit)
        return 0;
    return link;
}

// The first byte after a dynamic block: the next block's prefix, or the top of the area.
uint16_t block_end(const Interpreter& in, uint16_t base)
{
    uint16_t next = next_block(in, base);
    return next != 0 ? static_cast<uint16_t>(next - fcb_prefix_bytes) : in.data.stack_limit;
}

// Release a block without closing its device: static slots are freed, dynamic blocks are
// unlinked and the memory below them moves up over them. Strings that pointed into the
// block (FIELD variables) become empty.
void release_fcb(Interpreter& in, Fcb f)
{
    DataArea& d = in.data;
    uint16_t base = f.base();
    if (static_mode(in)) {
        uint16_t low = static_cast<uint16_t>(base - fcb_prefix_bytes);
        // A fixed slot stays where it is, so only the strings pointing into it need detaching
        // before it is marked free.
        detach_strings(in, low, static_cast<uint16_t>(low + static_slot_bytes(in)));
        f.set_byte(FcbField::Mode, FileMode::Free);
        return;
    }
    uint16_t low = static_cast<uint16_t>(base - fcb_prefix_bytes);
    uint16_t high = block_end(in, base);
    // Checked before the first write, so a damaged block raises an error with the list still
    // untouched. The test on base catches a block so low that subtracting the prefix would wrap
    // around.
    if (base < fcb_prefix_bytes || low < d.file_block_area || high <= low || high > d.stack_limit)
        raise_error(in, ErrorCode::InternalError);
    uint16_t size = static_cast<uint16_t>(high - low);
    // Taken now because the release overwrites this block's link. The block it names lies above
    // and does not move.
    uint16_t after = next_block(in, base);
    // Every lower block moves up by the size, and so does its link; the one that led to
    // this block now leads past it. Each link is read before it is rewritten, and the walk
    // climbs strictly (next_block), so it ends.
    for (uint16_t b = in.channels.first_block; b != 0 && b < base;) {
        uint16_t next = next_block(in, b);
        uint16_t link_address = static_cast<uint16_t>(b - fcb_link_offset);
        if (next == base) {
            // Say blocks 900, 1000, 1200 and 1500 are linked and 1200, of size 300, is released.
            // The link in 900 becomes 1300, where block 1000 is about to move, and the link in
            // 1000 becomes 1500.
            d.set_word(link_address, after);
            break;
        }
        if (next != 0)
            d.set_word(link_address, static_cast<uint16_t>(next + size));
        b = next;
    }
    // A released head hands over to its unmoved successor. Any other head lies below the gap and
    // moves up with the rest, from 900 to 1200 in the example above.
    if (in.channels.first_block == base)
        in.channels.first_block = after;
    else if (in.channels.first_block != 0)
        in.channels.first_block = static_cast<uint16_t>(in.channels.first_block + size);
    // The links were rewritten at their old addresses, so the bytes may move only now; the move
    // then carries the corrected links along.
    move_string_space(in, size, low, high);
    d.file_block_area = static_cast<uint16_t>(d.file_block_area + size);
}

uint8_t number_argument(Interpreter& in)
{
    // The argument is already in the accumulator. A string is refused before the conversion, and
    // the range is tested on the signed integer, so -1 cannot pass as 255.
    if (in.numeric.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    to_integer(in.numeric);
    int16_t n = integer_in_accumulator(in.numeric).value;
    if (n < 0 || n > 255)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return static_cast<uint8_t>(n);
}

// An optional "#", then a file number as a byte.
uint8_t file_number(Interpreter& in)
{
    if (current_char(in) == '#')
        next_char(in);
    return eval_byte(in);
}

void select_channel(Interpreter& in, bool output)
{
    // Without "#" the selection stays as it was, which after end_file_statement means the console
    // for output and the keyboard for input.
    if (current_char(in) != '#')
        return;
    uint8_t n = eval_byte_after_next(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
    uint8_t wanted = output ? FileMode::Output : FileMode::Input;
    // A random file serves both directions, so it passes for PRINT# and INPUT# alike.
    if (f.mode() != wanted && f.mode() != FileMode::Random)
        raise_error(in, ErrorCode::BadFileMode);
    // The comma is required before the selection is changed, so a syntax error here leaves the
    // current channel as it was.
    expect_char(in, ',');
    if (output) {
        in.channels.current = OutputChannel::File;
        in.channels.current_file = n;
    } else {
        in.channels.input_from_file = true;
        in.channels.input_file = n;
    }
}

Fcb current_output_or_error(Interpreter& in)
{
    // A channel that failed in the middle of a statement has been closed.
    return channel_or_error(in, in.channels.current_file, ErrorCode::BadFileMode);
}

// The plain letters of `word` at the text pointer, followed by something that is not a
// letter or digit. On a match the text pointer moves past them.
bool take_word(Interpreter& in, std::string_view word)
{
    uint8_t c = current_char(in);
    if (c != static_cast<uint8_t>(word[0]))
        return false;
    uint16_t p = in.text_pointer;
    for (char w : word) {
        // Compares raw program bytes and moves the text pointer only on success, so callers can
        // try one word after another from the same place.
        if (in.data.bytes[p] != static_cast<uint8_t>(w))
            return false;
        p = static_cast<uint16_t>(p + 1);
    }
    // A longer run of letters is not a match: "OUTPUTX" is refused although it begins with OUTPUT.
    uint8_t after = in.data.bytes[p];
    if (is_letter(after))
        return false;
    in.text_pointer = p;
    current_char(in);
    return true;
}


uint16_t eval_record_length(Interpreter& in)
{
    // Valid lengths are 1..32767. Zero is refused because both OPEN forms pass 0 to mean that no
    // length was given.
    int16_t n = eval_integer(in).value;
    if (n < 1)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    return static_cast<uint16_t>(n);
}

void reset_open_request(ChannelState& ch)
{
    ch.access = 0xFF;
    ch.sharing = 0;
    ch.append_with_access = false;
}

// OPEN spec$ [FOR mode] [ACCESS access] [lock] AS [#]n [LEN = reclen], after spec$.
void open_second_form(Interpreter& in, const std::string& spec)
{
    ChannelState& ch = in.channels;
    // Stays in force when there is no FOR clause.
    uint8_t mode = FileMode::Random;
    if (current_char(in) == Token::For) {
        next_char(in);
        // INPUT arrives as a single token, while OUTPUT, APPEND and RANDOM are spelled out in
        // letters, hence the two ways of testing.
        if (current_char(in) == Token::Input) {
            next_char(in);
            mode = FileMode::Input;
        } else if (take_word(in, "OUTPUT")) {
            mode = FileMode::Output;
        } else if (take_word(in, "APPEND")) {
            mode = FileMode::Append;
        } else if (take_word(in, "RANDOM")) {
            mode = FileMode::Random;
        } else {
            raise_error(in, ErrorCode::SyntaxError);
        }
    }
    if (take_word(in, "ACCESS")) {
        uint8_t access;
        if (current_char(in) == Token::Read) {
            next_char(in);
            access = 0;
            // READ may be followed by WRITE, which turns access 0 into 2.
            if (current_char(in) == Token::Write) {
                next_char(in);
                access = 2;
            }
        } else if (current_char(in) == Token::Write) {
            next_char(in);
            access = 1;
        } else {
            raise_error(in, ErrorCode::SyntaxError);
        }
        // APPEND needs WRITE or READ WRITE, INPUT takes only READ, OUTPUT only WRITE, and RANDOM
        // accepts all three.
        if ((mode == FileMode::Append && access == 0) || (mode == FileMode::Input && access != 0) ||
            (mode == FileMode::Output && access != 1))
            raise_error(in, ErrorCode::SyntaxError);
        ch.access = access;
        ch.append_with_access = mode == FileMode::Append;
    }
    // The lock clause: anything before AS that does not begin with A.
    uint8_t c = current_char(in);
    // A letter A here is taken as the start of AS, so the sharing number keeps the 0 set by
    // reset_open_request.
    if (c != 'A') {
        if (take_word(in, "SHARED")) {
            ch.sharing = 4;
        } else if (c == extended_statement_prefix &&
                   in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] == ExtStatement::Lock) {
            // LOCK is a two-byte token: this steps onto its second byte and next_char then leaves
            // it behind.
            in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
            next_char(in);
            if (current_char(in) == Token::Read) {
                next_char(in);
                // LOCK READ gives 3, LOCK WRITE gives 2, and LOCK READ WRITE gives 1, so READ must
                // look ahead for WRITE before its number is final.
                ch.sharing = 3;
                if (current_char(in) == Token::Write) {
                    next_char(in);
                    ch.sharing = 1;
                }
            } else if (current_char(in) == Token::Write) {
                next_char(in);
                ch.sharing = 2;
            } else {
                raise_error(in, ErrorCode::SyntaxError);
            }
        } else {
            raise_error(in, ErrorCode::SyntaxError);
        }
    }
    // AS, written as two letters; the file number may follow without a blank.
    if (current_char(in) != 'A' || in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] != 'S')
        raise_error(in, ErrorCode::SyntaxError);
    in.text_pointer = static_cast<uint16_t>(in.text_pointer + 2);
    current_char(in);
    uint8_t n = file_number(in);
    uint16_t record_length = 0;
    // LEN is also a two-byte token, the function prefix and then its code, and the "=" after it is
    // the operator token.
    if (current_char(in) == function_prefix &&
        in.data.bytes[static_cast<uint16_t>(in.text_pointer + 1)] == Function::Len) {
        in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
        next_char(in);
        expect_char(in, Token::Equal);
        record_length = eval_record_length(in);
    }
    // The whole statement is parsed before the driver is called, so trailing rubbish cannot leave
    // a file opened or created.
    require_end_of_statement(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    open_channel(in, n, spec, mode, record_length);
}

// GET and PUT: the channel, then the optional record number.
void record_statement(Interpreter& in, bool put)
{
    uint8_t c = current_char(in);
    // The graphics forms have been sent elsewhere by stmt_get and stmt_put before this point, so
    // one of these marks here cannot begin a file number.
    if (c == '(' || c == Token::Step || c == '@')
        raise_error(in, ErrorCode::SyntaxError);  // the graphics forms are not built
    uint8_t n = file_number(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    uint32_t record = 0;
    bool given = false;
    if (current_char(in) == ',') {
        next_char(in);
        eval_expression(in);
        if (in.numeric.value_type == ValueType::String)
            raise_error(in, ErrorCode::TypeMismatch);
        to_double(in.numeric);
        long double value = double_to_host(double_in_accumulator(in.numeric));
        // The range is tested before the conversion, because converting an out-of-range value to
        // uint32_t is undefined. A fraction is cut off, so 2.9 means record 2, while 0.5 is
        // refused.
        if (!(value >= 1.0L && value < 4294967296.0L))
            raise_error(in, ErrorCode::BadRecordNumber);
        record = static_cast<uint32_t>(value);
        given = true;
    }
    require_end_of_statement(in);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
    if (f.mode() != FileMode::Random)
        raise_error(in, ErrorCode::BadFileMode);
    // Bit 0 means PUT and bit 1 means a record number was given: GET #1 passes 0, and PUT #1, 7
    // passes 3. Without bit 1 the record value of 0 carries no meaning.
    uint8_t code = static_cast<uint8_t>((put ? 1 : 0) | (given ? 2 : 0));
    driver_for(f.device()).device_record_io(in, f, code, record);
}

// An exact double of a 32-bit count.
DoubleValue double_from_count(uint32_t v)
{
    // Zero needs its own exit, since __builtin_clz is undefined for 0.
    if (v == 0)
        return DoubleValue{};
    // Shifts the highest set bit to bit 55 and counts the exponent from 128. For v = 5 the width
    // is 3, the mantissa 5 << 53 and the exponent 131. A 32-bit value fits the 56 bits, so nothing
    // is rounded.
    int width = 32 - __builtin_clz(v);
    uint64_t mantissa = uint64_t{v} << (56 - width);
    uint64_t exponent = static_cast<uint64_t>(128 + width);
    return DoubleValue{(exponent << 56) | (mantissa & double_mantissa_mask)};
}

} // namespace

void output_char(Interpreter& in, uint8_t c)
{
    ++in.channels.output_count;
    switch (in.channels.current) {
    case OutputChannel::Printer: lprint_write_char(in, c); return;
    case OutputChannel::File: {
        // The channel is looked up for every character, because its block may have been moved or
        // closed since the last one.
        Fcb f = current_output_or_error(in);
        driver_for(f.device()).device_write_char(in, f, c);
        return;
    }
    case OutputChannel::Console: console_output(in, c); return;
    }
}

void output_text(Interpreter& in, std::string_view text)
{
    // Bytes go out unchanged; a line end inside the text is sent as ordinary characters, not
    // through device_end_line.
    for (char c : text)
        output_char(in, static_cast<uint8_t>(c));
}

void output_new_line(Interpreter& in)
{
    ++in.channels.output_count;
    switch (in.channels.current) {
    case OutputChannel::Printer: lprint_end_line(in); return;
    case OutputChannel::File: {
        Fcb f = current_output_or_error(in);
        driver_for(f.device()).device_end_line(in, f);
        return;
    }
    // The console has no separate line-end operation here: a carriage return through output_char
    // does the work.
    case OutputChannel::Console: output_char(in, '\r'); return;
    }
}

void output_unsigned(Interpreter& in, uint16_t value)
{
    char digits[6];
    int n = 0;
    // Digits come out lowest first and are then sent in reverse: 305 is stored as 5, 0, 3. The
    // loop runs at least once, so 0 prints as "0", and 65535 needs only five of the six places.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0)
        output_char(in, static_cast<uint8_t>(digits[--n]));
}

void output_end_marker(Interpreter& in)
{
    // Goes straight to the console, whichever output channel is selected.
    console_end_marker(in);
}

uint8_t current_column(Interpreter& in)
{
    switch (in.channels.current) {
    case OutputChannel::Printer: return printer_column(in, 0);
    case OutputChannel::File: {
        Fcb f = current_output_or_error(in);
        return driver_for(f.device()).device_column(in, f);
    }
    case OutputChannel::Console: break;
    }
    return static_cast<uint8_t>(console_column(in));
}

uint8_t channel_width(Interpreter& in)
{
    switch (in.channels.current) {
    case OutputChannel::Printer: return printer_width(in, 0);
    case OutputChannel::File: return current_output_or_error(in).byte(FcbField::Width);
    case OutputChannel::Console: break;
    }
    return in.console.width;
}

void select_printer(Interpreter& in)
{
    // Stays selected until end_file_statement or another selection replaces it.
    in.channels.current = OutputChannel::Printer;
}

void select_output_channel(Interpreter& in)
{
    select_channel(in, true);
}

void select_input_channel(Interpreter& in)
{
    select_channel(in, false);
}

void select_output_file(Interpreter& in, uint8_t n)
{
    // Checks only that the channel is open. Unlike select_channel it neither tests the mode nor
    // refuses channel 0.
    channel_or_error(in, n, ErrorCode::BadFileNumber);
    in.channels.current = OutputChannel::File;
    in.channels.current_file = n;
}

void end_file_statement(Interpreter& in)
{
    ChannelState& ch = in.channels;
    // A block still marked here belongs to an OPEN or CLOSE that did not finish. It is released
    // without calling its driver, and the mark is cleared first so that the same block is not
    // tried again if the release raises.
    if (ch.opening_file >= 0) {
        std::optional<Fcb> f = find_channel(in, static_cast<uint8_t>(ch.opening_file));
        ch.opening_file = -1;
        if (f)
            release_fcb(in, *f);
    }
    // Every file statement has to end here, or later output would keep going to the file or
    // printer.
    ch.current = OutputChannel::Console;
    ch.input_from_file = false;
    // Channel 0 lasts no longer than one statement, so it is closed here on success and failure
    // alike.
    if (std::optional<Fcb> zero = find_channel(in, 0)) {
        // This runs on the error path too, so it must not raise: a failed close of channel 0
        // still lets the channel go. Callers that want to hear about the failure close
        // channel 0 themselves first.
        ch.opening_file = 0;
        try {
            driver_for(zero->device()).device_close(in, *zero);
        } catch (const BasicError&) {
        }
        ch.opening_file = -1;
        // Looked up again because the driver ran in between, and the earlier handle may no longer
        // describe an open block.
        if ((zero = find_channel(in, 0)))
            release_fcb(in, *zero);
    }
    ch.parsed_spec.clear();
    ch.parsed_device = 0;
    reset_open_request(ch);
}

int read_channel_char(Interpreter& in)
{
    // The keyboard has no control block in this path, so the driver is given an Fcb at address 0
    // just to fill the parameter.
    if (!in.channels.input_from_file)
        return driver_for(DeviceCode::Kybd).device_read_char(in, Fcb(in.data, 0));
    Fcb f = channel_or_error(in, in.channels.input_file, ErrorCode::BadFileMode);
    uint8_t flags = f.byte(FcbField::Flags);
    // A pushed-back character is delivered before the driver is asked for more, and clearing the
    // flag makes sure it is read only once.
    if (flags & FcbFlag::PushedBack) {
        f.set_byte(FcbField::Flags, static_cast<uint8_t>(flags & ~FcbFlag::PushedBack));
        return f.byte(FcbField::PushedBack);
    }
    return driver_for(f.device()).device_read_char(in, f);
}

int input_char(Interpreter& in)
{
    int c = read_channel_char(in);
    // A negative result is the end of input. It raises an error except on channel 0, whose reader
    // receives the negative value and must test for it.
    if (c < 0 && !(in.channels.input_from_file && in.channels.input_file == 0))
        raise_error(in, ErrorCode::InputPastEnd);
    return c;
}

void push_back_char(Interpreter& in, uint8_t c)
{
    // Only channels have room for a returned character; with keyboard input the call does nothing.
    // There is one place per channel, so a second push before a read replaces the first.
    if (!in.channels.input_from_file)
        return;
    Fcb f = channel_or_error(in, in.channels.input_file, ErrorCode::BadFileMode);
    f.set_byte(FcbField::PushedBack, c);
    f.set_byte(FcbField::Flags, static_cast<uint8_t>(f.byte(FcbField::Flags) | FcbFlag::PushedBack));
}

bool input_channel_is_disk(Interpreter& in)
{
    if (!in.channels.input_from_file)
        return false;
    std::optional<Fcb> f = find_channel(in, in.channels.input_file);
    // A disk name can still lead to a character device; the CharDevice byte rules that case out.
    return f && f->is_disk() && f->byte(FcbField::CharDevice) == 0;
}

std::optional<Fcb> find_channel(Interpreter& in, uint8_t n)
{
    if (static_mode(in)) {
        // Slots are indexed by number, so a number beyond the table is reported as not open rather
        // than addressed.
        if (n >= in.options.max_files)
            return std::nullopt;
        Fcb f(in.data, static_slot_base(in, n));
        if (f.mode() == FileMode::Free)
            return std::nullopt;
        return f;
    }
    // The walk starts at the lowest block, the one allocated last, and returns the first whose
    // number matches.
    for (uint16_t b = in.channels.first_block; b != 0; b = next_block(in, b)) {
        Fcb f(in.data, b);
        if (f.number() == n && f.mode() != FileMode::Free)
            return f;
    }
    return std::nullopt;
}

std::vector<Fcb> open_blocks(Interpreter& in)
{
    // The entries hold addresses, not copies of the blocks, so closing one of them can make the
    // others stale. The order is by number for fixed slots and from the lowest address up for
    // dynamic blocks.
    std::vector<Fcb> blocks;
    if (static_mode(in)) {
        for (int n = 0; n < in.options.max_files; ++n)
            if (std::optional<Fcb> f = find_channel(in, static_cast<uint8_t>(n)))
                blocks.push_back(*f);
        return blocks;
    }
    for (uint16_t b = in.channels.first_block; b != 0; b = next_block(in, b))
        if (Fcb(in.data, b).mode() != FileMode::Free)
            blocks.emplace_back(in.data, b);
    return blocks;
}

Fcb channel_or_error(Interpreter& in, uint8_t n, ErrorCode not_open)
{
    // The caller chooses the error, since statements differ in whether an unopened number counts
    // as a bad file number or a bad file mode.
    std::optional<Fcb> f = find_channel(in, n);
    if (!f)
        raise_error(in, not_open);
    return *f;
}

Fcb allocate_fcb(Interpreter& in, uint8_t number, uint16_t block_bytes, uint8_t allowed_modes,
                 uint8_t mode, uint8_t width, uint8_t column, int8_t device)
{
    // Modes are single bits, so one AND tells whether the device allows the mode. It comes before
    // any memory is taken.
    if ((allowed_modes & mode) == 0)
        raise_error(in, ErrorCode::BadFileMode);
    DataArea& d = in.data;
    uint16_t base;
    if (static_mode(in)) {
        uint32_t slot = static_slot_bytes(in);
        if (block_bytes > slot)
            raise_error(in, ErrorCode::IllegalFunctionCall);
        base = static_slot_base(in, number);
        // Clears the entire slot, prefix included, so nothing from its previous file remains.
        std::memset(&d.bytes[base - fcb_prefix_bytes], 0, slot);
    } else {
        // Computed in signed 32 bits so that a large request cannot wrap around. With the free top
        // at 30000, arrays ending at 29900 and a block of 188, the result 29812 is too low, and
        // garbage is collected before the second try.
        auto fits = [&] { return int32_t{d.string_free_top} - block_bytes >= int32_t{d.arrays_end}; };
        if (!fits()) {
            collect_garbage(in);
            if (!fits())
                raise_error(in, ErrorCode::OutOfMemory);
        }
        // The strings move down first to open a gap directly below the existing blocks;
        // block_bytes includes the prefix.
        move_string_space(in, -int32_t{block_bytes});
        d.file_block_area = static_cast<uint16_t>(d.file_block_area - block_bytes);
        std::memset(&d.bytes[d.file_block_area], 0, block_bytes);
        base = static_cast<uint16_t>(d.file_block_area + fcb_prefix_bytes);
        // The new block is the lowest, so linking it to the old head keeps the list climbing, as
        // next_block demands.
        d.set_word(static_cast<uint16_t>(base - fcb_link_offset), in.channels.first_block);
        in.channels.first_block = base;
    }
    d.set_byte(static_cast<uint16_t>(base - fcb_number_offset), number);
    Fcb f(d, base);
    f.set_byte(FcbField::Mode, mode);
    f.set_byte(FcbField::Device, static_cast<uint8_t>(device));
    f.set_byte(FcbField::Width, width);
    f.set_byte(FcbField::Column, column);
    f.set_byte(FcbField::DataState, 1);
    // From here until open_channel clears the mark, an error makes end_file_statement release this
    // block.
    in.channels.opening_file = number;
    return f;
}

void open_channel(Interpreter& in, uint8_t n, std::string_view spec, uint8_t mode,
                  uint16_t record_length)
{
    ChannelState& ch = in.channels;
    if (static_mode(in) && n >= in.options.max_files)
        raise_error(in, ErrorCode::BadFileNumber);
    // Tested before the request is recorded, so opening a number twice leaves the existing channel
    // alone.
    if (find_channel(in, n))
        raise_error(in, ErrorCode::FileAlreadyOpen);
    ch.parsed_spec = std::string(spec);
    ch.parsed_device = device_of_spec(in, spec);
    // The mark in opening_file is cleared only once the driver has returned; if it raises, the
    // mark survives for the error path.
    driver_for(ch.parsed_device).device_open(in, n, mode, record_length);
    ch.opening_file = -1;
}

namespace {

// Close one block: its device first, then its memory. A device failure leaves the block
// marked as opening, so the error path (end_file_statement) still releases it.
void close_block(Interpreter& in, Fcb f)
{
    in.channels.opening_file = f.number();
    driver_for(f.device()).device_close(in, f);
    in.channels.opening_file = -1;
    release_fcb(in, f);
}

} // namespace

void close_channel(Interpreter& in, uint8_t n)
{
    // Closing a number that is not open does nothing, so CLOSE 1, 1 is no error.
    if (std::optional<Fcb> f = find_channel(in, n))
        close_block(in, *f);
}

void close_all_channels(Interpreter& in)
{
    if (static_mode(in)) {
        for (int n = in.options.max_files - 1; n >= 0; --n)
            close_channel(in, static_cast<uint8_t>(n));
        return;
    }
    close_channel(in, 0);
    // The head block is closed directly, whatever its number says; each round either
    // takes one block off the list or stops, so the loop ends.
    while (in.channels.first_block != 0) {
        uint16_t head = in.channels.first_block;
        close_block(in, Fcb(in.data, head));
        // An unchanged head means that the release made no progress, and going on would loop
        // forever.
        if (in.channels.first_block == head)
            raise_error(in, ErrorCode::InternalError);
    }
}

void close_all_channels_at_exit(Interpreter& in)
{
    // A close that fails here still releases its block (it stays marked as closing, and
    // end_file_statement completes the release), so the loop always ends.
    for (int rounds = 0; rounds < 512; ++rounds) {
        try {
            close_all_channels(in);
            break;
        } catch (const BasicError&) {
            // Drops the block whose close failed, after which the next round starts again with
            // those that remain. The limit on rounds ends the loop even if failures never stop.
            end_file_statement(in);
        }
    }
    flush_printers(in);  // what LPRINT sent reaches the printers' files and commands
}

std::string parse_file_spec(Interpreter& in)
{
    return eval_string_text(in);
}

uint16_t channel_block_address(Interpreter& in, uint8_t n)
{
    // Dynamic blocks move when others are opened or closed, so the address holds only until then.
    return channel_or_error(in, n, ErrorCode::BadFileNumber).base();
}

void stmt_open(Interpreter& in)
{
    reset_open_request(in.channels);
    std::string first = eval_string_text(in);
    // A comma after the first string marks the short form, where that string is the mode;
    // otherwise it was the file name.
    if (current_char(in) != ',') {
        open_second_form(in, first);
        end_file_statement(in);
        return;
    }
    uint8_t mode = 0;
    // Only the first letter counts, in either case, so "Output" works like "O". An empty string
    // falls to the default and is a bad mode.
    switch (first.empty() ? 0 : first[0]) {
    case 'O': case 'o': mode = FileMode::Output; break;
    case 'I': case 'i': mode = FileMode::Input; break;
    case 'A': case 'a': mode = FileMode::Append; break;
    case 'R': case 'r': mode = FileMode::Random; break;
    default: raise_error(in, ErrorCode::BadFileMode);
    }
    next_char(in);
    uint8_t n = file_number(in);
    expect_char(in, ',');
    std::string spec = eval_string_text(in);
    uint16_t record_length = 0;
    if (current_char(in) == ',') {
        next_char(in);
        record_length = eval_record_length(in);
    }
    require_end_of_statement(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    open_channel(in, n, spec, mode, record_length);
    // Reached only on success; it clears the request so that the next OPEN starts without this
    // one's access and sharing.
    end_file_statement(in);
}

void stmt_close(Interpreter& in)
{
    // A file whose data cannot all be written stays open with it, so that the program may
    // free the space and CLOSE again; the other files of the statement are still closed,
    // and the first failure is raised at the end.
    struct KeepUnwritten {
        // Tied to scope, so the flag is cleared again when an error leaves the statement early.
        ChannelState& ch;
        explicit KeepUnwritten(ChannelState& c) : ch(c) { ch.keep_unwritten_files = true; }
        ~KeepUnwritten() { ch.keep_unwritten_files = false; }
    } keep(in.channels);
    std::optional<BasicError> failure;
    auto close_one = [&](uint8_t n) {
        try {
            close_channel(in, n);
        } catch (const BasicError& e) {
            // Restores the channel state before the next file is tried, so one failure does not
            // upset the others.
            end_file_statement(in);
            if (!failure)
                failure = e;
        }
    };
    if (is_end_of_statement(current_char(in))) {
        // By number: closing a block moves the blocks below it.
        std::vector<uint8_t> open;
        for (Fcb f : open_blocks(in))
            if (f.number() != 0)
                open.push_back(f.number());
        for (uint8_t n : open)
            close_one(n);
        // Thrown before close_all_channels, which would otherwise try again to close a file that
        // was kept open.
        if (failure)
            throw *failure;
        // The numbered files are closed by now; this takes channel 0 and whatever else is still on
        // the list.
        close_all_channels(in);
        return;
    }
    std::vector<uint8_t> numbers;
    for (;;) {
        numbers.push_back(file_number(in));
        if (current_char(in) != ',')
            break;
        next_char(in);
    }
    // The numbers are gathered and the end is checked before the first close, so a syntax error
    // late in the list closes nothing.
    require_end_of_statement(in);
    for (uint8_t n : numbers)
        close_one(n);
    if (failure)
        throw *failure;
}

void stmt_get(Interpreter& in)
{
    // Asked first because the drawing and file forms share a keyword; what is not a graphics block
    // goes to the record form.
    if (is_graphics_block_statement(in)) {
        graphics_get(in);
        return;
    }
    record_statement(in, false);
}

void stmt_put(Interpreter& in)
{
    if (is_graphics_block_statement(in)) {
        graphics_put(in);
        return;
    }
    record_statement(in, true);
}

void fn_eof(Interpreter& in)
{
    uint8_t n = number_argument(in);
    bool at_end;
    if (n == 0) {
        // Number 0 asks about console input and needs no open channel.
        at_end = console_input_ended(in);
    } else {
        Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
        at_end = driver_for(f.device()).device_eof(in, f);
    }
    // True is -1, with all bits set, so NOT EOF(1) works as a logical test.
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(at_end ? -1 : 0)});
}

void fn_loc(Interpreter& in)
{
    uint8_t n = number_argument(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileNumber);
    load_single(in.numeric, single_from_integer(driver_for(f.device()).device_loc(in, f)));
}

void fn_lof(Interpreter& in)
{
    uint8_t n = number_argument(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileNumber);
    // Returned as a double, which holds every 32-bit length exactly; a single could not.
    load_double(in.numeric, double_from_count(driver_for(f.device()).device_lof(in, f)));
}

void width_of_channel(Interpreter& in)
{
    uint8_t n = eval_byte_after_next(in);
    expect_char(in, ',');
    uint8_t w = eval_byte(in);
    require_end_of_statement(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
    // The width belongs to this open channel's block and is gone once it closes. Zero is stored as
    // 1.
    f.set_byte(FcbField::Width, w == 0 ? 1 : w);
}

void width_of_device(Interpreter& in, std::string_view spec)
{
    int8_t device = device_of_spec(in, std::string(spec));
    // Device codes are negative and disk drives are not. The name is refused before the width is
    // even evaluated.
    if (device >= 0)
        raise_error(in, ErrorCode::BadFileName);  // a disk file has no width of its own
    uint8_t w = eval_byte(in);
    require_end_of_statement(in);
    driver_for(device).device_set_width(in, device, w == 0 ? 1 : w);
}

} // namespace dravelin
