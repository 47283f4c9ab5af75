#include "output/program_files.h"

#include "core/char_classes.h"
#include "core/direct_mode.h"
#include "core/errors.h"
#include "core/listing.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "console/console_devices.h"
#include "io/channels.h"
#include "io/device_table.h"
#include "io/disk_files.h"
#include "platform/cp437.h"
#include "values/arrays.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <algorithm>
#include <cstring>

namespace dravelin {
namespace {

constexpr uint8_t ctrl_z = 0x1A;

// Sets a flag for as long as it lives.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// Continue with the program just loaded from its first line, as RUN does.
void run_from_first_line(Interpreter& in)
{
    in.program_running = true;
    in.on_constant = false;
    in.text_pointer = line_entry_point(in.data.program_text_start);
}

} // namespace

std::vector<uint8_t> tokenized_program_image(Interpreter& in)
{
    line_pointers_to_numbers(in);
    const DataArea& d = in.data;
    bool empty = d.word(d.program_text_start) == 0;
    size_t size = empty ? 0 : size_t{d.variables_start} - d.program_text_start;
    std::vector<uint8_t> image(1 + size);
    image[0] = tokenized_file_mark;
    if (size != 0)
        std::memcpy(image.data() + 1, &d.bytes[d.program_text_start], size);
    return image;
}

std::string ascii_program_text(Interpreter& in)
{
    line_pointers_to_numbers(in);
    const DataArea& d = in.data;
    std::string text;
    uint16_t p = d.program_text_start;
    for (;;) {
        uint16_t link = d.word(p);
        if (link == 0 || link <= p)
            break;
        // The number and the blank after it exactly as LIST prints them.
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        uint16_t line_text = static_cast<uint16_t>(p + 4);
        text += std::to_string(number);
        if (number != 0 && d.bytes[line_text] != '\t')
            text += ' ';
        DetokenizedLine line = detokenize_line(in, line_text);
        for (int i = 0; i < line.length; ++i) {
            char c = static_cast<char>(d.bytes[static_cast<uint16_t>(line_buffer_address + i)]);
            text += c;
            if (c == '\n')
                text += '\r';
        }
        text += "\r\n";
        p = link;
    }
    return text;
}

bool read_file_line(Interpreter& in, ByteSource& source)
{
    DataArea& d = in.data;
    int length = 0;
    bool any = false;
    for (;;) {
        int c = source.next_byte();
        if (c < 0 || c == ctrl_z) {
            if (c == ctrl_z) {
                // Nothing after a Ctrl-Z is read.
                while (source.next_byte() >= 0) {
                }
            }
            break;
        }
        if (c == '\n' && length == 0 && !any)
            continue;  // the line feed of a CR LF pair
        any = true;
        if (c == '\r')
            break;
        if (c == '\n') {
            if (source.peek_byte() != '\r')
                break;     // a line end of its own
            source.next_byte();  // LF CR: a line feed inside the line
        }
        if (length == line_buffer_size - 1)
            raise_error(in, ErrorCode::LineBufferOverflow);
        d.bytes[static_cast<uint16_t>(line_buffer_address + length++)] = static_cast<uint8_t>(c);
    }
    d.bytes[static_cast<uint16_t>(line_buffer_address + length)] = 0;
    return any;
}

namespace {

void note_line_pointer(DataArea& d, uint16_t address, void* context)
{
    if (d.bytes[address] == ConstantCode::LinePointer)
        *static_cast<bool*>(context) = true;
}

// Check the image copied to the program area, ending before `end`: the error it gives, or
// None with the address of its end marker in `end_marker`. Reads the text only.
ErrorCode check_program_image(Interpreter& in, uint32_t end, uint16_t& end_marker)
{
    DataArea& d = in.data;
    uint32_t p = d.program_text_start;
    int32_t previous = -1;
    for (;;) {
        if (p + 2 > end)
            return ErrorCode::OutOfMemory;
        if (d.word(static_cast<uint16_t>(p)) == 0) {
            end_marker = static_cast<uint16_t>(p);
            return ErrorCode::None;
        }
        if (p + 4 > end)
            return ErrorCode::OutOfMemory;
        uint16_t number = d.word(static_cast<uint16_t>(p + 2));
        if (number > 65529 || int32_t{number} <= previous)
            return ErrorCode::BadFileMode;
        previous = number;
        uint16_t text = static_cast<uint16_t>(p + 4);
        uint16_t text_end = find_text_end(d, text);
        if (text_end >= end)
            return ErrorCode::OutOfMemory;
        if (text_end - text > max_stored_text_bytes)
            return ErrorCode::LineBufferOverflow;
        bool has_pointer = false;
        for_each_constant(d, text, note_line_pointer, &has_pointer);
        if (has_pointer)
            return ErrorCode::BadFileMode;
        p = uint32_t{text_end} + 1;
    }
}

} // namespace

std::vector<uint8_t> program_text_bytes(std::span<const uint8_t> file)
{
    // A byte-order mark says UTF-8 and is no part of the text.
    static constexpr uint8_t byte_order_mark[3] = {0xEF, 0xBB, 0xBF};
    if (file.size() >= 3 && std::equal(file.begin(), file.begin() + 3, byte_order_mark))
        file = file.subspan(3);
    std::vector<uint8_t> text;
    if (!decode_utf8_text(file, text))
        text.assign(file.begin(), file.end());
    return text;
}

void install_program_image(Interpreter& in, std::span<const uint8_t> body)
{
    DataArea& d = in.data;
    uint16_t start = d.program_text_start;
    // The walk of each line's text stops at a 0 byte: zeros after the copied bytes (more
    // than the longest constant) keep it inside the room even for a truncated last line.
    constexpr uint16_t guard_bytes = 10;
    static_assert(guard_bytes < load_reserve_bytes);
    int32_t room = int32_t{d.string_free_top} - load_reserve_bytes - int32_t{start};
    size_t copied = room > 0 ? std::min(body.size(), static_cast<size_t>(room)) : 0;
    if (copied != 0)
        std::memcpy(&d.bytes[start], body.data(), copied);
    uint32_t end = uint32_t{start} + static_cast<uint32_t>(copied);
    std::memset(&d.bytes[end], 0, guard_bytes);

    uint16_t end_marker = 0;
    ErrorCode problem = body.empty() ? ErrorCode::None : check_program_image(in, end, end_marker);
    if (problem != ErrorCode::None) {
        clear_program(in);
        raise_error(in, problem);
    }
    if (body.empty()) {
        clear_program(in);
        return;
    }
    in.text_has_line_pointers = false;
    d.variables_start = static_cast<uint16_t>(end_marker + 2);
    d.arrays_start = d.arrays_end = d.variables_start;
    relink_program(in, start);
    reset_program_state(in, line_entry_point(start));
}

void load_ascii_lines(Interpreter& in, ByteSource& source)
{
    FlagScope loading(in.program_files.loading, true);
    in.current_line_number = direct_mode_line;
    try {
        while (read_file_line(in, source))
            enter_line_buffer(in);
    } catch (const BasicError& e) {
        // A program that does not fit is not kept in part.
        if (e.code == ErrorCode::OutOfMemory)
            clear_program(in);
        throw;
    }
}

void load_program(Interpreter& in, std::span<const uint8_t> file, LoadMode mode)
{
    ProgramFileState& pf = in.program_files;
    pf.load_mode = mode;
    FlagScope keep_files(pf.files_stay_open, mode == LoadMode::RunKeepFiles);
    clear_program(in);
    if (!file.empty()) {
        if (file[0] == tokenized_file_mark) {
            install_program_image(in, file.subspan(1));
        } else {
            std::vector<uint8_t> text = program_text_bytes(file);
            SpanSource source(text);
            load_ascii_lines(in, source);
        }
    }
    pf.load_mode = LoadMode::Load;
    if (mode == LoadMode::Load) {
        print_ok(in);
        throw ReturnToDirectMode{};
    }
    reset_program_state(in, line_entry_point(in.data.program_text_start));
    run_from_first_line(in);
}

void merge_program(Interpreter& in, std::span<const uint8_t> file)
{
    if (!file.empty() && file[0] == tokenized_file_mark)
        raise_error(in, ErrorCode::BadFileMode);
    std::vector<uint8_t> text = program_text_bytes(file);
    SpanSource source(text);
    load_ascii_lines(in, source);
    print_ok(in);
    throw ReturnToDirectMode{};
}

namespace {

constexpr bool is_value_type_code(uint8_t t)
{
    return t == 2 || t == 3 || t == 4 || t == 8;
}

struct TableEntry {
    uint16_t start = 0;
    uint16_t size = 0;
};

// The entries of the simple-variable table (`arrays` false) or the array table. A damaged
// entry (a type byte that is no type, a size past the table's end) ends the list.
std::vector<TableEntry> table_entries(const DataArea& d, bool arrays)
{
    std::vector<TableEntry> entries;
    uint32_t p = arrays ? d.arrays_start : d.variables_start;
    uint32_t end = arrays ? d.arrays_end : d.arrays_start;
    while (p + 4 <= end) {
        uint8_t type = d.bytes[p];
        if (!is_value_type_code(type))
            break;
        uint32_t after_name = p + 4 + d.bytes[p + 3];
        uint32_t next = arrays ? after_name + 2 + d.word(static_cast<uint16_t>(after_name))
                               : after_name + type;
        if (next > end || (arrays && after_name + 3 > end))
            break;
        entries.push_back({static_cast<uint16_t>(p), static_cast<uint16_t>(next - p)});
        p = next;
    }
    return entries;
}

// The descriptors held by the simple-variable table and the string arrays.
std::vector<uint16_t> string_descriptors(const DataArea& d)
{
    std::vector<uint16_t> descriptors;
    for (const TableEntry& e : table_entries(d, false))
        if (d.bytes[e.start] == 3)
            descriptors.push_back(static_cast<uint16_t>(e.start + 4 + d.bytes[e.start + 3]));
    for (const TableEntry& e : table_entries(d, true)) {
        if (d.bytes[e.start] != 3)
            continue;
        uint32_t body = uint32_t{e.start} + 4 + d.bytes[e.start + 3];
        uint32_t first = body + 3 + 2u * d.bytes[body + 2];
        for (uint32_t a = first; a + 3 <= uint32_t{e.start} + e.size; a += 3)
            descriptors.push_back(static_cast<uint16_t>(a));
    }
    return descriptors;
}

struct CommonMarks {
    std::vector<uint16_t> simple_values;  // value addresses of the marked simple variables
    std::vector<uint16_t> arrays;         // entry addresses of the marked arrays
};

// One COMMON list at the text pointer (just after COMMON): mark each name that exists.
void read_common_list(Interpreter& in, CommonMarks& marks)
{
    for (;;) {
        ValueType type = read_variable_name(in);
        uint8_t c = current_char(in);
        if (c == '(' || c == '[') {
            c = next_char(in);
            if (c != ')' && c != ']') {
                eval_expression(in);
                if (in.numeric.value_type == ValueType::String)
                    raise_error(in, ErrorCode::IllegalFunctionCall);
                c = current_char(in);
            }
            if (c != ')' && c != ']')
                raise_error(in, ErrorCode::SyntaxError);
            next_char(in);
            if (uint16_t entry = find_array(in, type); entry != 0)
                marks.arrays.push_back(entry);
        } else if (uint16_t value = find_simple_variable(in, type); value != 0) {
            marks.simple_values.push_back(value);
        }
        c = current_char(in);
        if (is_end_of_statement(c))
            return;
        if (c != ',')
            raise_error(in, ErrorCode::SyntaxError);
        next_char(in);
    }
}

// Every COMMON statement of the program, executed or not. The line being scanned is the
// current line, so an error in a list reports it.
CommonMarks scan_common_statements(Interpreter& in)
{
    CommonMarks marks;
    DataArea& d = in.data;
    uint16_t saved_line = in.current_line_number;
    uint16_t saved_pointer = in.text_pointer;
    uint16_t p = d.program_text_start;
    for (;;) {
        uint16_t link = d.word(p);
        if (link == 0 || link <= p)
            break;
        in.current_line_number = d.word(static_cast<uint16_t>(p + 2));
        in.on_constant = false;
        in.text_pointer = static_cast<uint16_t>(p + 4);
        for (;;) {
            uint8_t c = current_char(in);
            if (c == 0)
                break;
            if (c == ':') {
                next_char(in);
                continue;
            }
            if (c == extended_statement_prefix &&
                d.bytes[static_cast<uint16_t>(in.text_pointer + 1)] == ExtStatement::Common) {
                in.text_pointer = static_cast<uint16_t>(in.text_pointer + 1);
                next_char(in);
                if (!is_end_of_statement(current_char(in)))
                    read_common_list(in, marks);
                continue;
            }
            skip_statement(in);
        }
        p = link;
    }
    in.current_line_number = saved_line;
    in.on_constant = false;
    in.text_pointer = saved_pointer;
    return marks;
}

// Strings whose characters lie in the program text get copies in string space: the text
// is about to be replaced.
void copy_program_strings(Interpreter& in)
{
    DataArea& d = in.data;
    for (uint16_t descriptor : string_descriptors(d)) {
        uint8_t length = descriptor_length(in, descriptor);
        uint16_t address = descriptor_address(in, descriptor);
        if (length == 0 || address < d.program_text_start || address >= d.variables_start)
            continue;
        // Collecting moves only strings already in string space, not this one or the
        // tables, so the descriptor address stays valid.
        uint16_t target = allocate_string(in, length);
        std::memmove(&d.bytes[target], &d.bytes[address], length);
        d.set_word(static_cast<uint16_t>(descriptor + 1), target);
    }
}

// Undoes what a CHAIN set up when it ends, whether or not it succeeded. After a failure
// the parked variables are lost with the old program, so string space is emptied.
class ChainScope {
public:
    explicit ChainScope(Interpreter& in) : in_(in) {}
    ~ChainScope()
    {
        ProgramFileState& pf = in_.program_files;
        bool parked = pf.chain_keep_strings;
        pf.chain_keep_strings = false;
        pf.chain_merge = false;
        pf.files_stay_open = false;
        pf.load_mode = LoadMode::Load;
        if (parked)
            clear_string_space(in_);
    }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

private:
    Interpreter& in_;
};

} // namespace

void keep_common_variables(Interpreter& in, bool all)
{
    DataArea& d = in.data;
    std::vector<TableEntry> simple = table_entries(d, false);
    std::vector<TableEntry> arrays = table_entries(d, true);
    CommonMarks marks;
    if (!all)
        marks = scan_common_statements(in);

    auto kept_simple = [&](const TableEntry& e) {
        if (d.bytes[e.start + 1] & 0x80)
            return false;  // a user-function definition
        if (all)
            return true;
        uint16_t value = static_cast<uint16_t>(e.start + 4 + d.bytes[e.start + 3]);
        return std::find(marks.simple_values.begin(), marks.simple_values.end(), value) !=
               marks.simple_values.end();
    };
    auto kept_array = [&](const TableEntry& e) {
        return all ||
               std::find(marks.arrays.begin(), marks.arrays.end(), e.start) != marks.arrays.end();
    };

    std::vector<uint8_t> tables;
    for (const TableEntry& e : simple)
        if (kept_simple(e))
            tables.insert(tables.end(), d.bytes + e.start,
                          d.bytes + e.start + e.size);
    size_t simple_bytes = tables.size();
    for (const TableEntry& e : arrays)
        if (kept_array(e))
            tables.insert(tables.end(), d.bytes + e.start,
                          d.bytes + e.start + e.size);
    // The kept entries are never more than the tables held, so they fit where those were.
    if (!tables.empty())
        std::memcpy(&d.bytes[d.variables_start], tables.data(), tables.size());
    d.arrays_start = static_cast<uint16_t>(d.variables_start + simple_bytes);
    d.arrays_end = static_cast<uint16_t>(d.variables_start + tables.size());
}

void read_chain_delete_range(Interpreter& in, ChainRequest& request)
{
    LineRange range = parse_line_range(in);
    const DataArea& d = in.data;
    LineSearch last = find_line(in, range.last);
    uint16_t end = last.position;
    if (last.found)
        end = last.next;
    else if (d.word(last.position) != 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    if (range.first_position >= end)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    request.has_delete = true;
    request.delete_first = range.first_position;
    request.delete_end = end;
}

void chain_program(Interpreter& in, std::span<const uint8_t> file, const ChainRequest& request)
{
    DataArea& d = in.data;
    ProgramFileState& pf = in.program_files;
    bool tokenized = !file.empty() && file[0] == tokenized_file_mark;
    if (request.merge && tokenized)
        raise_error(in, ErrorCode::BadFileMode);
    uint8_t saved_base = in.values.array_base;
    bool saved_base_set = in.values.array_base_set;

    keep_common_variables(in, request.all);
    copy_program_strings(in);
    collect_garbage(in);

    // Park the passed variables directly below the strings, out of the new program's way.
    uint16_t simple_bytes = static_cast<uint16_t>(d.arrays_start - d.variables_start);
    uint16_t block_bytes = static_cast<uint16_t>(d.arrays_end - d.variables_start);
    uint16_t saved_free_top = d.string_free_top;
    uint16_t park = static_cast<uint16_t>(saved_free_top + 1 - block_bytes);
    std::memmove(&d.bytes[park], &d.bytes[d.variables_start], block_bytes);
    d.string_free_top = static_cast<uint16_t>(park - 1);
    d.arrays_start = d.arrays_end = d.variables_start;

    ChainScope scope(in);
    pf.chain_keep_strings = true;
    pf.chain_merge = request.merge;
    if (request.has_delete) {
        // Turning pointers back into numbers changes no line's length or place.
        line_pointers_to_numbers(in);
        uint16_t first = request.delete_first;
        uint16_t end = request.delete_end;
        std::memmove(&d.bytes[first], &d.bytes[end], static_cast<size_t>(d.variables_start - end));
        d.variables_start = static_cast<uint16_t>(d.variables_start - (end - first));
        d.arrays_start = d.arrays_end = d.variables_start;
        relink_program(in, first);
    }

    if (request.merge) {
        std::vector<uint8_t> text = program_text_bytes(file);
        SpanSource source(text);
        load_ascii_lines(in, source);
    } else {
        pf.load_mode = LoadMode::RunKeepFiles;
        pf.files_stay_open = true;
        clear_program(in);
        if (tokenized) {
            install_program_image(in, file.subspan(1));
        } else if (!file.empty()) {
            std::vector<uint8_t> text = program_text_bytes(file);
            SpanSource source(text);
            load_ascii_lines(in, source);
        }
    }
    // The load's last reset emptied the tables; the reset states stay, but the variables
    // come back.
    reset_program_state(in, line_entry_point(d.program_text_start));
    pf.chain_keep_strings = false;
    in.values.array_base = saved_base;
    in.values.array_base_set = saved_base_set;
    std::memmove(&d.bytes[d.variables_start], &d.bytes[park], block_bytes);
    d.arrays_start = static_cast<uint16_t>(d.variables_start + simple_bytes);
    d.arrays_end = static_cast<uint16_t>(d.variables_start + block_bytes);
    d.string_free_top = saved_free_top;
    if (block_bytes == simple_bytes) {
        in.values.array_base = 0;
        in.values.array_base_set = false;
    }

    in.program_running = true;
    if (request.start_line == 0)
        run_from_first_line(in);
    else
        goto_line(in, request.start_line);
}

void stmt_common(Interpreter& in)
{
    skip_statement(in);
}

} // namespace dravelin

namespace dravelin {
namespace {


// The current item is the letter `letter` standing alone (an option such as ,A or ,R):
// stepped over. The tokenizer keeps such a letter as a name character.
bool take_option_letter(Interpreter& in, uint8_t letter)
{
    uint8_t c = current_char(in);
    if (c != letter && c != letter + 32)
        return false;
    next_char(in);
    return true;
}

// ALL spelled in letters, not followed by another name character.
bool take_word_all(Interpreter& in)
{
    const DataArea& d = in.data;
    uint16_t p = in.text_pointer;
    auto at = [&](int i) { return d.bytes[static_cast<uint16_t>(p + i)]; };
    if (current_char(in) != 'A' || at(1) != 'L' || at(2) != 'L')
        return false;
    uint8_t after = at(3);
    if (is_name_char(after))
        return false;
    in.text_pointer = static_cast<uint16_t>(p + 3);
    current_char(in);
    return true;
}

// Reads LOAD's and RUN's optional ",R" and loads.
void load_with_option(Interpreter& in, LoadMode plain)
{
    std::string spec = eval_string_text(in);
    std::vector<uint8_t> file = read_program_file(in, spec);
    in.program_name = utf8_of_cp437_name(spec);  // told on standard error, in UTF-8
    LoadMode mode = plain;
    if (current_char(in) == ',') {
        next_char(in);
        if (!take_option_letter(in, 'R'))
            raise_error(in, ErrorCode::SyntaxError);
        mode = LoadMode::RunKeepFiles;
    }
    require_end_of_statement(in);
    load_program(in, file, mode);
}

} // namespace

std::vector<uint8_t> read_program_file(Interpreter& in, std::string_view spec)
{
    open_channel(in, 0, spec, FileMode::Input, 0);
    Fcb f = channel_or_error(in, 0, ErrorCode::BadFileNumber);
    f.set_byte(FcbField::Binary, 1);  // every byte as it is; the loaders find the end
    const DeviceDriver& driver = driver_for(f.device());
    std::vector<uint8_t> bytes;
    for (;;) {
        int c = driver.device_read_char(in, f);
        if (c < 0)
            break;
        bytes.push_back(static_cast<uint8_t>(c));
    }
    close_channel(in, 0);
    return bytes;
}

void write_program_file(Interpreter& in, std::string_view spec, std::span<const uint8_t> bytes,
                        bool binary)
{
    open_channel(in, 0, spec, FileMode::Output, 0);
    Fcb f = channel_or_error(in, 0, ErrorCode::BadFileNumber);
    f.set_byte(FcbField::Binary, binary ? 1 : 0);
    driver_for(f.device()).device_write_block(in, f, bytes);
    // Closed here, not by the end of the statement, so that a failing close is reported.
    close_channel(in, 0);
}

void run_program_file(Interpreter& in)
{
    load_with_option(in, LoadMode::Run);
}

namespace {

// A program file is never larger than this; reading stops there (a device such as
// /dev/zero named on the command line must not read for ever).
constexpr size_t largest_program_file = 1 << 20;

// The program the command line names: a host path, taken as the shell gave it. A name
// that is no existing host file and is not absolute is looked up as RUN "name" would
// look it up (so "game" finds GAME.BAS).
std::vector<uint8_t> read_startup_program(Interpreter& in, const std::string& name)
{
    HostFiles* files = in.host.files();
    if (files == nullptr)
        return read_program_file(in, name);
    int handle = -1;
    HostError error = files->open(name, FileAccess::Read, false, handle);
    if (error == HostError::FileNotFound && name.front() != '/')
        return read_program_file(in, name);
    if (error != HostError::None)
        raise_error(in, map_dos_error(error));
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    while (bytes.size() < largest_program_file) {
        size_t done = 0;
        error = files->read(handle, block, sizeof block, done);
        if (error != HostError::None || done == 0)
            break;
        bytes.insert(bytes.end(), block, block + done);
    }
    files->close(handle);
    if (error != HostError::None)
        raise_error(in, map_dos_error(error));
    return bytes;
}

} // namespace

void run_startup_program(Interpreter& in, const std::string& name)
{
    std::vector<uint8_t> file;
    try {
        file = read_startup_program(in, name);
    } catch (const BasicError& e) {
        end_file_statement(in);
        console_start_new_line(in);
        output_text(in, message_for(static_cast<uint8_t>(e.code)));
        output_new_line(in);
        set_exit_report(in, message_for(static_cast<uint8_t>(e.code)));
        leave_interpreter(in, exit_status::startup_failure);
    }
    in.current_line_number = direct_mode_line;
    bool run = true;
    // A script whose program does not load ends as a program file that cannot be loaded.
    in.error_exit_status = exit_status::startup_failure;
    try {
        load_program(in, file, LoadMode::Run);
    } catch (const BasicError& e) {
        run = take_error(in, static_cast<uint8_t>(e.code));
    }
    in.error_exit_status = exit_status::program_error;
    if (run)
        execute(in);
}

void stmt_save(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    bool ascii = false;
    if (current_char(in) == ',') {
        next_char(in);
        if (!take_option_letter(in, 'A'))
            raise_error(in, ErrorCode::SyntaxError);
        ascii = true;
    }
    require_end_of_statement(in);
    if (ascii) {
        std::string text = ascii_program_text(in);
        write_program_file(in, spec,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                           false);
    } else {
        std::vector<uint8_t> image = tokenized_program_image(in);
        write_program_file(in, spec, image, true);
    }
}

void stmt_load(Interpreter& in)
{
    load_with_option(in, LoadMode::Load);
}

void stmt_merge(Interpreter& in)
{
    std::string spec = eval_string_text(in);
    std::vector<uint8_t> file = read_program_file(in, spec);
    require_end_of_statement(in);
    merge_program(in, file);
}

void stmt_chain(Interpreter& in)
{
    ChainRequest request;
    if (current_char(in) == Token::Merge) {
        request.merge = true;
        next_char(in);
    }
    std::string spec = eval_string_text(in);
    std::vector<uint8_t> file = read_program_file(in, spec);
    if (current_char(in) == ',') {
        uint8_t c = next_char(in);
        if (c != ',' && !is_end_of_statement(c)) {
            eval_expression(in);
            request.start_line = to_address(in);
        }
        if (current_char(in) == ',') {
            next_char(in);
            bool all = take_word_all(in);
            request.all = all;
            if (all && current_char(in) == ',')
                next_char(in);
            if (!all || current_char(in) == Token::Delete) {
                if (current_char(in) != Token::Delete)
                    raise_error(in, ErrorCode::SyntaxError);
                next_char(in);
                line_pointers_to_numbers(in);
                read_chain_delete_range(in, request);
            }
        }
    }
    require_end_of_statement(in);
    chain_program(in, file, request);
}

} // namespace dravelin
