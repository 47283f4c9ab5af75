// File blocks and string space under random sequences of OPEN, FIELD, LSET, PUT, GET,
// PRINT#, CLOSE, CLEAR, RESET and string work, with random arguments (sizes near and past
// the limits included). After every statement the layout must hold: the regions in order,
// the block chain contiguous from file_block_area to stack_limit and walked in a bounded
// number of steps, every string variable's characters in string space, the program text or
// an open block's record buffer, and no "Internal error" (a move the bounds checks refused).

#include "fuzz/fuzz_session.h"
#include "io/channels.h"
#include "io/file_control_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using dravelin::DataArea;
using dravelin::Interpreter;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return next_ >= size_; }
    unsigned take() { return next_ < size_ ? data_[next_++] : 0; }
    unsigned take16() { return take() | (take() << 8); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

std::string n(unsigned v) { return std::to_string(v); }

std::string file_number(Bytes& b)
{
    unsigned v = b.take();
    return n(v < 200 ? 1 + v % 5 : v);  // mostly 1..5, sometimes anything up to 255
}

std::string length(Bytes& b)
{
    unsigned v = b.take();
    if (v < 128)
        return n(1 + v % 130);
    if (v < 200)
        return n(b.take16() % 1100);
    return n(b.take16());
}

std::string statement(Bytes& b)
{
    static const char* const modes[] = {"O", "I", "A", "R"};
    switch (b.take() % 14) {
    case 0:
        return "OPEN \"" + std::string(modes[b.take() % 4]) + "\"," + file_number(b) + ",\"F" +
               n(b.take() % 4) + "\"," + length(b);
    case 1: return "OPEN \"F" + n(b.take() % 4) + "\" AS " + file_number(b) + " LEN=" + length(b);
    case 2: return b.take() % 4 == 0 ? "CLOSE" : "CLOSE " + file_number(b) + "," + file_number(b);
    case 3:
        return "FIELD " + file_number(b) + "," + n(b.take()) + " AS A$," + n(b.take()) +
               " AS B$(" + n(b.take() % 4) + ")";
    case 4:
        return std::string(b.take() % 2 ? "LSET" : "RSET") + " A$=STRING$(" + n(b.take()) + ",\"a\")";
    case 5: return std::string(b.take() % 2 ? "PUT " : "GET ") + file_number(b) + "," + n(1 + b.take() % 9);
    case 6: return "PRINT #" + file_number(b) + ",STRING$(" + n(b.take()) + ",\"p\");B$(1)";
    case 7:
        if (b.take() % 3 == 0)
            return "CLEAR";
        return "CLEAR ," + n(b.take16()) + "," + n(b.take16() % 9000);
    case 8: return "C$(" + n(b.take() % 8) + ")=STRING$(" + n(b.take()) + ",\"c\")+A$";
    case 9: return "X$=X$+CHR$(" + n(b.take()) + "):IF LEN(X$)>200 THEN X$=\"\"";
    case 10: return "Y=FRE(\"\")";
    case 11: return "RESET";
    case 12: return "LINE INPUT #" + file_number(b) + ",D$";
    default: return b.take() % 2 ? "ERASE C$" : "DIM C$(" + n(b.take() % 40) + ")";
    }
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The dynamic block chain: contiguous from file_block_area up to stack_limit, each block a
// known mode, every file number once. Returns the record-buffer ranges of the open blocks.
std::vector<std::pair<uint32_t, uint32_t>> check_blocks(Interpreter& in)
{
    const DataArea& d = in.data;
    std::vector<std::pair<uint32_t, uint32_t>> buffers;
    std::set<unsigned> numbers;
    uint32_t expected = uint32_t{d.file_block_area} + dravelin::fcb_prefix_bytes;
    uint16_t b = in.channels.first_block;
    if (b == 0)
        check(d.file_block_area == d.stack_limit);
    for (int count = 0; b != 0; ++count) {
        check(count < 256 && b == expected);
        uint8_t mode = d.byte(b);
        check(mode == 1 || mode == 2 || mode == 4);
        check(numbers.insert(d.byte(static_cast<uint16_t>(b - 5))).second);
        uint16_t link = d.word(static_cast<uint16_t>(b - 2));
        uint32_t end = link != 0 ? uint32_t{link} - dravelin::fcb_prefix_bytes : d.stack_limit;
        check(end > b && end <= d.stack_limit);
        buffers.emplace_back(uint32_t{b} + dravelin::FcbField::DataBuffer, end);
        if (link == 0)
            check(end == d.stack_limit);
        expected = link;
        b = link;
    }
    return buffers;
}

void check_layout(Interpreter& in)
{
    const DataArea& d = in.data;
    check(in.error_code != static_cast<uint8_t>(dravelin::ErrorCode::InternalError));
    check(d.program_text_start <= d.variables_start && d.variables_start <= d.arrays_start &&
          d.arrays_start <= d.arrays_end && d.arrays_end <= d.string_free_top &&
          d.string_free_top <= d.string_space_top && d.file_block_area <= d.stack_limit &&
          d.stack_limit <= d.stack_top && d.stack_top <= d.memory_ceiling);
    std::vector<std::pair<uint32_t, uint32_t>> buffers;
    if (!in.options.fcb_static_mode) {
        check(uint32_t{d.string_space_top} + 2 == d.file_block_area);
        buffers = check_blocks(in);
    }
    // Simple string variables: characters in string space, in the program text or in an
    // open block.
    uint32_t p = d.variables_start;
    while (p + 4 <= d.arrays_start) {
        uint8_t type = d.bytes[p];
        uint32_t value = p + 4 + d.bytes[p + 3];
        if (type == 3) {
            uint32_t len = d.bytes[value];
            uint32_t at = d.word(static_cast<uint16_t>(value + 1));
            bool placed = len == 0 || (at > d.string_free_top && at + len <= d.string_space_top + 1u) ||
                          at + len <= d.variables_start;
            for (auto [low, high] : buffers)
                placed = placed || (at >= low && at + len <= high);
            check(placed);
        }
        p = value + type;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 600)
        return -1;
    Bytes b(data, size);
    unsigned setup = b.take();
    dravelin::StartupOptions options;
    if (setup & 1) {
        options.fcb_static_mode = true;
        options.max_files = static_cast<uint8_t>(1 + (setup >> 1) % 17);
        options.max_record_length = static_cast<uint16_t>(((setup >> 5) + 1) * 128);
    }
    dravelin::fuzzing::FuzzHost host({});
    host.files_store.capacity = 20000;
    dravelin::fuzzing::LineSession session(host, options);
    Interpreter& in = session.interpreter();
    int lines = 0;
    while (!b.empty() && lines++ < 60) {
        if (!session.enter(statement(b)))
            break;
        check_layout(in);
    }
    return 0;
}
