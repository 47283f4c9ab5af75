#include "core/control_flow.h"

#include "core/char_classes.h"
#include "core/compiled_statements.h"
#include "core/errors.h"
#include "core/for_frames.h"
#include "core/program_store.h"
#include "core/scanner.h"
#include "core/statement_loop.h"
#include "core/tokens.h"
#include "events/event_traps.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/variables.h"

#include <cstring>

namespace dravelin {

namespace {

uint8_t frame_kind(const DataArea& d, uint16_t frame)
{
    return d.byte(static_cast<uint16_t>(frame + 1));
}

} // namespace

FrameSearch find_for_frame(const Interpreter& in, uint16_t variable)
{
    return find_for_frame_from(in, in.data.stack_pointer, variable);
}

FrameSearch find_for_frame_from(const Interpreter& in, uint16_t start, uint16_t variable)
{
    const DataArea& d = in.data;
    uint16_t p = start;
    for (;;) {
        if (p >= d.stack_top - 1)
            return {false, p, 0};
        uint8_t kind = frame_kind(d, p);
        if (kind == while_frame_kind) {
            p = static_cast<uint16_t>(p + while_frame_bytes);
            continue;
        }
        if (kind != for_frame_kind)
            return {false, p, kind};
        uint16_t loop_variable = d.word(static_cast<uint16_t>(p + 2));
        if (variable == 0 || loop_variable == variable)
            return {true, p, kind};
        p = static_cast<uint16_t>(p + for_frame_bytes);
    }
}

FrameSearch find_while_frame(const Interpreter& in, uint16_t wend_position)
{
    const DataArea& d = in.data;
    uint16_t p = d.stack_pointer;
    for (;;) {
        if (p >= d.stack_top - 1)
            return {false, p, 0};
        uint8_t kind = frame_kind(d, p);
        if (kind == for_frame_kind) {
            p = static_cast<uint16_t>(p + for_frame_bytes);
            continue;
        }
        if (kind != while_frame_kind)
            return {false, p, kind};
        if (d.word(static_cast<uint16_t>(p + 2)) == wend_position)
            return {true, p, kind};
        p = static_cast<uint16_t>(p + while_frame_bytes);
    }
}

namespace {

// The address of the 0 that ends the line holding `position`.
uint16_t end_of_current_line(const Interpreter& in, uint16_t position)
{
    return find_text_end(in.data, position);
}

// Jump to the line named by the constant at the text pointer (a 0x0E number or a 0x0D
// pointer). A number is looked up and rewritten in place as a pointer, so the next
// execution of the same jump needs no search.
void jump_to_line_constant(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c != ConstantCode::LineNumber && c != ConstantCode::LinePointer)
        raise_error(in, ErrorCode::SyntaxError);
    uint16_t constant_at = in.text_pointer;
    uint16_t value = static_cast<uint16_t>(in.constant.value[0] | (in.constant.value[1] << 8));
    in.program_running = true;
    if (c == ConstantCode::LinePointer) {
        in.on_constant = false;
        in.text_pointer = value;
        return;
    }
    LineSearch line;
    if (value > in.current_line_number && in.current_line_number != direct_mode_line) {
        uint16_t after = static_cast<uint16_t>(end_of_current_line(in, constant_at) + 1);
        line = find_line_from(in, after, value);
    } else {
        line = find_line(in, value);
    }
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    uint16_t target = line_entry_point(line.position);
    DataArea& d = in.data;
    d.set_byte(constant_at, ConstantCode::LinePointer);
    d.set_word(static_cast<uint16_t>(constant_at + 1), target);
    in.text_has_line_pointers = true;
    in.on_constant = false;
    in.text_pointer = target;
}

[[gnu::always_inline]] inline void push_gosub_frame(Interpreter& in, uint16_t return_position,
                                                    uint16_t event)
{
    DataArea& d = in.data;
    d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - gosub_frame_bytes);
    uint16_t f = d.stack_pointer;
    // The frame is stored at once where it does not reach the end of the data area (where
    // words wrap); the data area's words are little-endian, as the host's.
    uint16_t words[4] = {static_cast<uint16_t>(gosub_frame_kind << 8), event,
                         in.current_line_number, return_position};
    if (f <= 0xFFFF - gosub_frame_bytes) {
        std::memcpy(&d.bytes[f], words, gosub_frame_bytes);
        return;
    }
    for (uint16_t i = 0; i < 4; ++i)
        d.set_word(static_cast<uint16_t>(f + 2 * i), words[i]);
}

// Push a GOSUB frame returning to `return_position`, then jump.
void gosub_to_line_constant(Interpreter& in, uint16_t return_position, uint16_t event)
{
    ensure_stack_room(in, 3);
    push_gosub_frame(in, return_position, event);
    jump_to_line_constant(in);
}

// The text position after the line-number constant at the text pointer.
uint16_t position_after_constant(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c != ConstantCode::LineNumber && c != ConstantCode::LinePointer)
        raise_error(in, ErrorCode::SyntaxError);
    return in.constant.resume;
}

} // namespace

void gosub_to_handler(Interpreter& in, uint16_t handler, uint16_t event_reference)
{
    ensure_stack_room(in, 3);
    push_gosub_frame(in, in.text_pointer, event_reference);
    in.program_running = true;
    in.on_constant = false;
    in.text_pointer = handler;
}

bool gosub_to_pointer(Interpreter& in, uint16_t target, uint16_t return_position)
{
    // ensure_stack_room(3) would raise: stmt_gosub does that.
    int32_t room = int32_t{in.data.stack_pointer} - int32_t{in.data.stack_limit};
    if (room < 2 * 3 + int32_t{stack_headroom_bytes})
        return false;
    push_gosub_frame(in, return_position, 0);
    in.program_running = true;
    in.on_constant = false;
    in.text_pointer = target;
    return true;
}

bool return_from_plain_gosub(Interpreter& in, uint16_t after, ReturnSkip* skip)
{
    DataArea& d = in.data;
    // The usual RETURN finds its frame on top; else FOR and WHILE frames are stepped over
    // to it, as stmt_return does.
    uint16_t f = d.stack_pointer;
    if (f >= d.stack_top - 1 || frame_kind(d, f) != gosub_frame_kind) {
        FrameSearch frame = find_for_frame(in, 0xFFFF);
        if (frame.kind != gosub_frame_kind)
            return false;
        f = frame.frame;
    }
    if (f > 0xFFFF - gosub_frame_bytes)
        return false;
    uint16_t words[4];
    std::memcpy(words, &d.bytes[f], gosub_frame_bytes);
    if (words[1] != 0)
        return false;  // the end of an event handler: stmt_return releases the event
    in.current_line_number = words[2];
    uint16_t return_position = words[3];
    d.stack_pointer = static_cast<uint16_t>(f + gosub_frame_bytes);
    in.last_scan_position = after;
    in.on_constant = false;
    if (skip != nullptr && skip->from == return_position) {
        in.text_pointer = skip->end;
        in.last_scan_position = skip->scan;
        return true;
    }
    in.text_pointer = return_position;
    skip_statement(in);
    if (skip != nullptr && !in.on_constant)
        *skip = {return_position, in.text_pointer, in.last_scan_position};
    return true;
}

void stmt_goto(Interpreter& in)
{
    jump_to_line_constant(in);
}

void stmt_gosub(Interpreter& in)
{
    uint16_t return_position = position_after_constant(in);
    gosub_to_line_constant(in, return_position, 0);
}

void stmt_return(Interpreter& in)
{
    FrameSearch frame = find_for_frame(in, 0xFFFF);
    DataArea& d = in.data;
    if (frame.kind != gosub_frame_kind) {
        d.stack_pointer = frame.frame;
        raise_error(in, ErrorCode::ReturnWithoutGosub);
    }
    uint16_t f = frame.frame;
    uint16_t line = d.word(static_cast<uint16_t>(f + 4));
    uint16_t return_position = d.word(static_cast<uint16_t>(f + 6));
    int event = event_entry_at(d.word(static_cast<uint16_t>(f + 2)));
    d.stack_pointer = static_cast<uint16_t>(f + gosub_frame_bytes);
    // The end of an event's handler: the source is served again, unless it was turned off.
    if (event >= 0 && (event_state(in, event) & 1) != 0)
        release_stop(in, event);
    uint8_t c = current_char(in);
    if (c == ConstantCode::LineNumber || c == ConstantCode::LinePointer) {
        jump_to_line_constant(in);
        return;
    }
    in.current_line_number = line;
    in.on_constant = false;
    in.text_pointer = return_position;
    // The rest of an ON ... GOSUB list is not executed.
    skip_statement(in);
}

namespace {

// ON ERROR GOTO n: the text pointer is after ERROR.
void on_error_goto(Interpreter& in)
{
    if (current_char(in) != Token::Goto)
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    LineNumberArgument n = parse_line_number(in);
    uint16_t number = n.is_pointer ? in.data.word(static_cast<uint16_t>(n.value + 3)) : n.value;
    if (number == 0) {
        in.error_trap_target = 0;
        if (in.in_error_handler) {
            // The error being handled is reported now, as if it had never been trapped.
            report_error(in);
        }
        return;
    }
    LineSearch line = find_line(in, number);
    if (!line.found)
        raise_error(in, ErrorCode::UndefinedLineNumber);
    in.error_trap_target = line_entry_point(line.position);
}

// ON event GOSUB n: one line number (0 for no handler) per entry the specifier names.
void on_event_gosub(Interpreter& in, EventSpecifier event)
{
    if (current_char(in) != Token::Gosub)
        raise_error(in, ErrorCode::SyntaxError);
    next_char(in);
    for (int i = 0;; ++i) {
        if (i >= event.count)
            raise_error(in, ErrorCode::SyntaxError);
        LineNumberArgument n = parse_line_number(in);
        uint16_t number = n.is_pointer ? in.data.word(static_cast<uint16_t>(n.value + 3)) : n.value;
        uint16_t handler = 0;
        if (number != 0) {
            LineSearch line = find_line(in, number);
            if (!line.found)
                raise_error(in, ErrorCode::UndefinedLineNumber);
            handler = line_entry_point(line.position);
        }
        set_event_handler(in, event.entry + i, handler);
        if (current_char(in) != ',')
            return;
        next_char(in);
    }
}

} // namespace

void stmt_on(Interpreter& in)
{
    if (current_char(in) == Token::Error) {
        next_char(in);
        on_error_goto(in);
        return;
    }
    if (std::optional<EventSpecifier> event = parse_event_specifier(in)) {
        on_event_gosub(in, *event);
        return;
    }
    IntegerResult n = eval_integer(in);
    if (n.value < 0 || n.value > 255)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    uint8_t c = current_char(in);
    if (c != Token::Goto && c != Token::Gosub)
        raise_error(in, ErrorCode::SyntaxError);
    bool gosub = c == Token::Gosub;
    next_char(in);
    if (n.value == 0) {
        skip_statement(in);
        return;
    }
    // Count along the list; the chosen item runs as if it were written there alone.
    for (int item = 1;; ++item) {
        uint16_t after = position_after_constant(in);
        if (item == n.value) {
            if (gosub)
                gosub_to_line_constant(in, after, 0);
            else
                jump_to_line_constant(in);
            return;
        }
        if (next_char(in) != ',')
            return;  // fewer items than n: on with the next statement
        next_char(in);
    }
}

void stmt_resume(Interpreter& in)
{
    in.program_running = true;
    if (!in.in_error_handler) {
        in.error_trap_target = 0;
        raise_error(in, ErrorCode::ResumeWithoutError);
    }
    uint8_t c = current_char(in);
    if (c == Token::Next) {
        next_char(in);
        require_end_of_statement(in);
        in.error_code = 0;
        in.current_line_number = in.error_line;
        in.on_constant = false;
        uint16_t p = in.error_statement;
        DataArea& d = in.data;
        uint8_t at = d.byte(p);
        if (at == 0 && d.word(static_cast<uint16_t>(p + 1)) != 0) {
            // The failing statement was the first of its line: enter the line.
            in.current_line_number = d.word(static_cast<uint16_t>(p + 3));
            p = static_cast<uint16_t>(p + 5);
        } else if (at == ':') {
            p = static_cast<uint16_t>(p + 1);
        }
        // Otherwise the statement loop found text left over after a statement, and the
        // error position is that item, inside the failing statement: the skip starts on
        // it, so a constant or a string literal there is stepped over whole.
        in.text_pointer = p;
        skip_statement(in);
        in.in_error_handler = false;
        return;
    }
    bool has_line = c == ConstantCode::LineNumber || c == ConstantCode::LinePointer;
    uint16_t number = 0;
    if (has_line)
        number = static_cast<uint16_t>(in.constant.value[0] | (in.constant.value[1] << 8));
    if (has_line && !(c == ConstantCode::LineNumber && number == 0)) {
        in.error_code = 0;
        jump_to_line_constant(in);
        in.in_error_handler = false;
        return;
    }
    if (has_line)
        next_char(in);  // RESUME 0
    require_end_of_statement(in);
    in.error_code = 0;
    in.in_error_handler = false;
    in.current_line_number = in.error_line;
    in.on_constant = false;
    in.text_pointer = in.error_statement;
}

} // namespace dravelin

namespace dravelin {
namespace {

// Walks text during the look-ahead. Positions are raw addresses; `line` follows the lines
// entered.
class BlockWalker {
public:
    BlockWalker(Interpreter& in, uint16_t start) : in_(in), d_(in.data), p_(start) {}

    BlockEnd find(uint8_t kind)
    {
        uint8_t opener = kind == Token::Next ? Token::For : Token::While;
        ErrorCode missing =
            kind == Token::Next ? ErrorCode::ForWithoutNext : ErrorCode::WhileWithoutWend;
        int depth = 1;
        line_ = in_.current_line_number;
        for (;;) {
            // At a statement start: p_ is on a colon, a 0 (line end), THEN or ELSE.
            if (!to_statement_start())
                raise_error(in_, missing);
            uint8_t c = d_.byte(p_);
            if (c == opener) {
                ++depth;
                ++p_;
            } else if (c == kind && kind == Token::Wend) {
                ++p_;
                if (--depth == 0)
                    return {skip_blanks(p_), line_};
            } else if (c == kind) {
                ++p_;
                uint16_t after = skip_blanks(p_);
                uint8_t first = d_.byte(after);
                if (first == 0 || first == ':') {
                    if (--depth == 0)
                        return {after, line_};
                } else {
                    // One level per variable of the list.
                    uint16_t item = after;
                    for (;;) {
                        if (--depth == 0)
                            return {item, line_};
                        uint16_t q = skip_name(item);
                        q = skip_blanks(q);
                        if (d_.byte(q) != ',') {
                            p_ = q;
                            break;
                        }
                        item = skip_blanks(static_cast<uint16_t>(q + 1));
                    }
                }
            } else if (c == Token::Rem) {
                p_ = find_text_end(d_, p_);
                continue;
            } else if (c == Token::Data) {
                ++p_;
                skip_data();
                continue;
            }
            scan_rest_of_statement();
        }
    }

private:
    uint16_t skip_blanks(uint16_t p) const
    {
        while (is_text_blank(d_.byte(p)))
            p = static_cast<uint16_t>(p + 1);
        return p;
    }

    // A loop variable's name in a NEXT list; a malformed one is reported in the NEXT's line.
    uint16_t skip_name(uint16_t p)
    {
        if (!is_capital(d_.byte(p))) {
            in_.current_line_number = line_;
            raise_error(in_, ErrorCode::SyntaxError);
        }
        while (is_name_char(d_.byte(p)))
            p = static_cast<uint16_t>(p + 1);
        uint8_t suffix = d_.byte(p);
        if (suffix == '%' || suffix == '$' || suffix == '!' || suffix == '#')
            p = static_cast<uint16_t>(p + 1);
        return p;
    }

    // Move from a statement separator to the first token of the next statement, entering
    // new lines as needed. False at the end of the program.
    bool to_statement_start()
    {
        for (;;) {
            uint8_t c = d_.byte(p_);
            if (c == 0) {
                uint16_t link = d_.word(static_cast<uint16_t>(p_ + 1));
                if (link == 0 || p_ >= 0xFFFB)
                    return false;
                line_ = d_.word(static_cast<uint16_t>(p_ + 3));
                p_ = static_cast<uint16_t>(p_ + 5);
            } else if (c == ':' || c == Token::Then || c == Token::Else) {
                p_ = static_cast<uint16_t>(p_ + 1);
            } else {
                p_ = skip_blanks(p_);
                c = d_.byte(p_);
                if (c == 0 || c == ':')
                    continue;
                return true;
            }
        }
    }

    // Step to the end of the statement (a colon, the line end, or THEN/ELSE, which start a
    // new statement), over string literals and constants.
    void scan_rest_of_statement()
    {
        for (;;) {
            uint8_t c = d_.byte(p_);
            if (c == 0 || c == ':' || c == Token::Then || c == Token::Else || p_ == 0xFFFF)
                return;
            if (c == '"') {
                p_ = static_cast<uint16_t>(p_ + 1);
                while (d_.byte(p_) != '"' && d_.byte(p_) != 0 && p_ != 0xFFFF)
                    p_ = static_cast<uint16_t>(p_ + 1);
                if (d_.byte(p_) == '"')
                    p_ = static_cast<uint16_t>(p_ + 1);
            } else if (is_constant_code(c)) {
                p_ = static_cast<uint16_t>(p_ + constant_length(c));
            } else if (c == function_prefix || c == extended_statement_prefix ||
                       c == extended_function_prefix) {
                p_ = static_cast<uint16_t>(p_ + (d_.byte(static_cast<uint16_t>(p_ + 1)) ? 2 : 1));
            } else if (c == Token::Rem) {
                p_ = find_text_end(d_, p_);
                return;
            } else {
                p_ = static_cast<uint16_t>(p_ + 1);
            }
        }
    }

    void skip_data()
    {
        bool quoted = false;
        for (;;) {
            uint8_t c = d_.byte(p_);
            if (c == 0 || p_ == 0xFFFF || (c == ':' && !quoted))
                return;
            if (c == '"')
                quoted = !quoted;
            p_ = static_cast<uint16_t>(p_ + 1);
        }
    }

    Interpreter& in_;
    const DataArea& d_;
    uint16_t p_;
    uint16_t line_ = 0;
};

} // namespace

BlockEnd find_block_end(Interpreter& in, uint8_t kind, uint16_t start)
{
    LookupCaches& caches = in.caches;
    bool cacheable = caches.enabled && start > in.data.program_text_start &&
                     start < in.data.variables_start;
    BlockEndCacheEntry& entry =
        caches.block_ends[LookupCaches::slot_of(start, caches.block_ends.size())];
    if (cacheable && entry.start == start && entry.kind == kind &&
        entry.generation == caches.generation)
        return {entry.position, entry.line};
    BlockWalker walker(in, start);
    BlockEnd found = walker.find(kind);
    if (cacheable)
        entry = {start, found.position, found.line, kind, caches.generation};
    return found;
}

} // namespace dravelin

namespace dravelin {
namespace {

uint16_t field(uint16_t frame, uint16_t offset)
{
    return static_cast<uint16_t>(frame + offset);
}

uint32_t read_long(const DataArea& d, uint16_t address)
{
    return d.long_word(address);
}

void write_long(DataArea& d, uint16_t address, uint32_t value)
{
    d.set_long_word(address, value);
}

// Add the step to the loop variable and compare the variable with the limit. True while
// the loop goes on: it ends when the comparison (1 above, 0 equal, 0xFF below) equals the
// step sign, so a zero step (sign 2) never ends.
bool step_and_test(Interpreter& in, uint16_t frame)
{
    DataArea& d = in.data;
    uint16_t variable = d.word(field(frame, frame_variable));
    uint8_t outcome;
    if (d.byte(field(frame, frame_loop_kind)) == integer_loop) {
        int32_t v = static_cast<int16_t>(d.word(variable));
        v += static_cast<int16_t>(d.word(field(frame, frame_limit)));
        if (v < -32768 || v > 32767)
            raise_error(in, ErrorCode::Overflow);
        d.set_word(variable, static_cast<uint16_t>(v));
        outcome = compare_with_limit(in.numeric, true, static_cast<uint16_t>(v),
                                     d.word(field(frame, frame_limit + 2)));
    } else {
        NumericState& num = in.numeric;
        SingleValue value{read_long(d, variable)};
        uint32_t step = read_long(d, field(frame, frame_single_step));
        uint32_t sum = 0;
        if (exact_single_sum(value.bits, step, sum)) {
            // What single_add leaves for an exact sum, without the trip through the
            // accumulator.
            num.accumulator.result_sign = (sum & single_sign_bit) != 0 ? 0x80 : 0x00;
            value = SingleValue{sum};
        } else {
            load_single(num, SingleValue{step});
            single_add(num, value);
            value = single_in_accumulator(num);
        }
        write_long(d, variable, value.bits);
        outcome = compare_with_limit(num, false, value.bits, read_long(d, field(frame, frame_limit)));
    }
    return outcome != d.byte(field(frame, frame_step_sign));
}

} // namespace

// After a loop has ended at the NEXT whose variable list continues at the text pointer:
// step over the variable just closed; a comma means the next variable is closed as a NEXT
// would close it.
void continue_after_finished_loop(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (is_end_of_statement(c))
        return;
    read_variable_name(in);
    if (current_char(in) == ',') {
        next_char(in);
        stmt_next(in);
    }
}

void run_then_part(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (is_end_of_statement(c))
        return;
    if (c == ConstantCode::LineNumber || c == ConstantCode::LinePointer) {
        jump_to_line_constant(in);
        return;
    }
    if (!run_compiled_statement(in))
        dispatch_statement(in, c);
}

void stmt_if(Interpreter& in)
{
    eval_expression(in);
    uint8_t c = current_char(in);
    if (c == ',')
        c = next_char(in);
    if (c != Token::Then && c != Token::Goto)
        raise_error(in, ErrorCode::SyntaxError);
    continue_if(in, c, sign_test(in.numeric) != 0);
}

void continue_if(Interpreter& in, uint8_t c, bool condition)
{
    if (condition) {
        if (c == Token::Goto) {
            next_char(in);
            jump_to_line_constant(in);
            return;
        }
        next_char(in);
        run_then_part(in);
        return;
    }
    if (skip_to_else(in))
        run_then_part(in);
}

bool skip_to_else(Interpreter& in)
{
    // Find the ELSE that pairs with this IF by skipping whole statements; each IF stepped
    // over needs an ELSE of its own first. Where the search ends depends on the text alone,
    // so it is remembered for this IF.
    LookupCaches& caches = in.caches;
    uint16_t start = in.text_pointer;
    bool cacheable = caches.enabled && start > in.data.program_text_start &&
                     start < in.data.variables_start;
    ElseCacheEntry& entry = caches.elses[LookupCaches::slot_of(start, caches.elses.size())];
    if (cacheable && entry.start == start && entry.generation == caches.generation) {
        in.on_constant = false;
        in.text_pointer = entry.stop;
        if (!entry.found_else) {
            in.last_scan_position = entry.scan_position;
            return false;
        }
        fetch_char(in);
        next_char(in);
        return true;
    }
    int depth = 1;
    for (;;) {
        skip_statement(in, &depth);
        if (in.data.byte(in.text_pointer) == 0) {
            if (cacheable)
                entry = {start, in.text_pointer, in.last_scan_position, false, caches.generation};
            return false;
        }
        if (next_char(in) == Token::Else && --depth == 0) {
            if (cacheable)
                entry = {start, in.text_pointer, 0, true, caches.generation};
            next_char(in);
            return true;
        }
    }
}


void stmt_for(Interpreter& in)
{
    DataArea& d = in.data;
    VariableRef variable = find_variable(in, VariableMode::SimpleOnly);
    expect_char(in, Token::Equal);
    eval_expression(in);
    convert_for_assignment(in, variable.type);
    DoubleValue initial = double_in_accumulator(in.numeric);

    // The end of this FOR statement identifies its loop: a FOR frame of the same variable
    // started by this very statement is replaced.
    uint16_t resume_at = in.text_pointer;
    skip_statement(in);
    uint16_t statement_end = in.text_pointer;
    in.text_pointer = resume_at;
    current_char(in);
    for (uint16_t p = d.stack_pointer;;) {
        FrameSearch frame = find_for_frame_from(in, p, variable.address);
        if (!frame.found)
            break;
        if (d.word(field(frame.frame, frame_body)) == statement_end) {
            d.stack_pointer = static_cast<uint16_t>(frame.frame + for_frame_bytes);
            break;
        }
        p = static_cast<uint16_t>(frame.frame + for_frame_bytes);
    }

    ensure_stack_room(in, 8);
    if (current_char(in) != Token::To)
        raise_error(in, ErrorCode::SyntaxError);
    uint8_t kind;
    if (variable.type == ValueType::Integer)
        kind = integer_loop;
    else if (variable.type == ValueType::Single)
        kind = single_loop;
    else
        raise_error(in, ErrorCode::TypeMismatch);

    auto evaluate_bound = [&] {
        eval_expression(in);
        if (kind == integer_loop)
            to_integer(in.numeric);
        else
            to_single(in.numeric);
    };
    next_char(in);
    evaluate_bound();
    uint32_t limit = kind == integer_loop
                         ? static_cast<uint16_t>(integer_in_accumulator(in.numeric).value)
                         : single_in_accumulator(in.numeric).bits;
    uint32_t step = kind == integer_loop ? 1u : single_one.bits;
    int sign = 1;
    if (current_char(in) == Token::Step) {
        next_char(in);
        evaluate_bound();
        sign = sign_test(in.numeric);
        step = kind == integer_loop ? static_cast<uint16_t>(integer_in_accumulator(in.numeric).value)
                                    : single_in_accumulator(in.numeric).bits;
    }
    require_end_of_statement(in);
    BlockEnd next = find_block_end(in, Token::Next, statement_end);
    enter_for_loop(in, variable.address, variable.type, initial, limit, step, sign, statement_end,
                   next);
}

bool for_with_values(Interpreter& in, uint16_t variable_address, ValueType type,
                     DoubleValue initial, uint32_t limit, uint32_t step, int sign,
                     uint16_t statement_end, uint16_t end_item, BlockEnd* known_next,
                     TopForFrame* entered)
{
    DataArea& d = in.data;
    // The frame of this very FOR statement for the same variable, if any, is dropped first.
    // It can only be among the FOR and WHILE frames on top of the stack.
    uint16_t stack = d.stack_pointer;
    uint8_t top_kind = stack < d.stack_top - 1 ? frame_kind(d, stack) : 0;
    bool loops_on_top = top_kind == for_frame_kind || top_kind == while_frame_kind;
    for (uint16_t p = d.stack_pointer; loops_on_top;) {
        FrameSearch frame = find_for_frame_from(in, p, variable_address);
        if (!frame.found)
            break;
        if (d.word(field(frame.frame, frame_body)) == statement_end) {
            stack = static_cast<uint16_t>(frame.frame + for_frame_bytes);
            break;
        }
        p = static_cast<uint16_t>(frame.frame + for_frame_bytes);
    }
    // (stmt_for raises the error.)
    if (!room_for_for_frame(d, stack))
        return false;
    // The look-ahead as stmt_for does it; when it fails, stmt_for reports the failure. A
    // kept result is the one find_block_end's cache gives in the same generation.
    BlockEnd next;
    if (known_next != nullptr && known_next->position != 0) {
        next = *known_next;
    } else {
        uint16_t line = in.current_line_number;
        try {
            next = find_block_end(in, Token::Next, statement_end);
        } catch (const BasicError&) {
            in.current_line_number = line;
            return false;
        }
        // Kept where find_block_end keeps it: for a statement of the program's text.
        if (known_next != nullptr && in.caches.enabled &&
            statement_end > d.program_text_start && statement_end < d.variables_start)
            *known_next = next;
    }
    d.stack_pointer = stack;
    enter_for_loop_after(in, end_item, variable_address, type, initial, limit, step, sign,
                         statement_end, next, entered);
    return true;
}

void stmt_next(Interpreter& in)
{
    DataArea& d = in.data;
    for (;;) {
        uint8_t c = current_char(in);
        uint16_t position = in.text_pointer;
        FrameSearch frame;
        // The usual NEXT closes the loop on top of the stack, with a name the cache has
        // resolved to that loop's variable: the walk and the lookup would find the same.
        uint16_t top = d.stack_pointer;
        CachedVariable cached;
        if (!is_end_of_statement(c) && top < d.stack_top - 1 && frame_kind(d, top) == for_frame_kind &&
            d.word(field(top, frame_next_position)) == position &&
            (cached = cached_simple_variable(in, VariableMode::SimpleOnly)).address ==
                d.word(field(top, frame_variable)) &&
            cached.address != 0) {
            in.text_pointer = cached.after;
            fetch_char(in);
            frame = {true, top, for_frame_kind};
        } else {
            uint16_t variable = 0;
            if (!is_end_of_statement(c))
                variable = find_variable(in, VariableMode::SimpleOnly).address;
            frame = find_for_frame(in, variable);
        }
        if (!frame.found)
            raise_error(in, ErrorCode::NextWithoutFor);
        d.stack_pointer = frame.frame;
        if (d.word(field(frame.frame, frame_next_position)) != position)
            raise_error(in, ErrorCode::NextWithoutFor);
        if (step_and_test(in, frame.frame)) {
            in.current_line_number = d.word(field(frame.frame, frame_line));
            in.on_constant = false;
            in.text_pointer = d.word(field(frame.frame, frame_body));
            return;
        }
        d.stack_pointer = static_cast<uint16_t>(frame.frame + for_frame_bytes);
        if (current_char(in) != ',')
            return;
        next_char(in);
    }
}

bool next_on_top_frame(Interpreter& in, uint16_t position, uint16_t variable, uint16_t after)
{
    TopForFrame t;
    if (!read_top_for_frame(in, position, variable, t))
        return false;
    ForStep step = step_top_for_frame(in, t);
    if (step == ForStep::Rare)
        return false;
    finish_top_for_step(in, t, step, after);
    return true;
}

namespace {

// Evaluate a WHILE condition at the text pointer for the frame at `frame`: true keeps the
// frame and continues after the condition; false removes it and continues after the WEND.
void test_while(Interpreter& in, uint16_t frame, uint16_t wend_line)
{
    eval_expression(in);
    if (sign_test(in.numeric) != 0)
        return;
    DataArea& d = in.data;
    uint16_t after_wend = d.word(static_cast<uint16_t>(frame + 2));
    d.stack_pointer = static_cast<uint16_t>(frame + while_frame_bytes);
    in.current_line_number = wend_line;
    in.on_constant = false;
    in.text_pointer = after_wend;
}

} // namespace

void stmt_while(Interpreter& in)
{
    DataArea& d = in.data;
    uint16_t condition = in.text_pointer;
    skip_statement(in);
    BlockEnd wend = find_block_end(in, Token::Wend, in.text_pointer);
    FrameSearch existing = find_while_frame(in, wend.position);
    if (existing.found)
        d.stack_pointer = static_cast<uint16_t>(existing.frame + while_frame_bytes);
    ensure_stack_room(in, 4);
    d.stack_pointer = static_cast<uint16_t>(d.stack_pointer - while_frame_bytes);
    uint16_t f = d.stack_pointer;
    d.set_byte(f, 0);
    d.set_byte(static_cast<uint16_t>(f + 1), while_frame_kind);
    d.set_word(static_cast<uint16_t>(f + 2), wend.position);
    d.set_word(static_cast<uint16_t>(f + 4), condition);
    d.set_word(static_cast<uint16_t>(f + 6), in.current_line_number);
    in.on_constant = false;
    in.text_pointer = condition;
    test_while(in, f, wend.line);
}

void stmt_wend(Interpreter& in)
{
    require_end_of_statement(in);
    DataArea& d = in.data;
    FrameSearch frame = find_while_frame(in, in.text_pointer);
    if (!frame.found)
        raise_error(in, ErrorCode::WendWithoutWhile);
    d.stack_pointer = frame.frame;
    uint16_t wend_line = in.current_line_number;
    in.current_line_number = d.word(static_cast<uint16_t>(frame.frame + 6));
    in.on_constant = false;
    in.text_pointer = d.word(static_cast<uint16_t>(frame.frame + 4));
    test_while(in, frame.frame, wend_line);
}

void stmt_error(Interpreter& in)
{
    uint8_t code = eval_byte(in);
    require_end_of_statement(in);
    if (code == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    raise_error(in, static_cast<ErrorCode>(code));
}

} // namespace dravelin
