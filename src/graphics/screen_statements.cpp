#include "graphics/screen_statements.h"

#include "console/console_devices.h"
#include "console/screen_editor.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "graphics/coordinates.h"
#include "graphics/drawing.h"
#include "io/channels.h"
#include "io/printer_device.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"
#include "values/variables.h"

#include <string>

namespace dravelin {
namespace {

[[noreturn]] void illegal(Interpreter& in)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

// The window a VIEW PRINT has not changed: rows 1 to 24.
bool default_window(const Interpreter& in)
{
    return in.screen.window_top == 1 && in.screen.window_bottom == screen_rows - 1;
}

} // namespace

ScreenArgumentList parse_screen_arguments(Interpreter& in)
{
    ScreenArgumentList list;
    if (is_end_of_statement(current_char(in)))
        return list;
    for (;;) {
        if (list.count == ScreenArgumentList::max_positions)
            illegal(in);
        uint8_t c = current_char(in);
        if (c == ',' || is_end_of_statement(c))
            list.add(false);
        else
            list.add(true, eval_byte(in));
        if (is_end_of_statement(current_char(in)))
            return list;
        expect_char(in, ',');
    }
}

void set_screen_width(Interpreter& in, int columns, int lines)
{
    Screen& s = in.screen;
    if (columns < 0)
        columns = s.columns;
    if (lines < 0)
        lines = screen_rows;
    if (!screen_set_width(in, columns, lines))
        illegal(in);
    in.console.width = s.columns;
}

bool locate_row_allowed(const Interpreter& in, int row)
{
    const Screen& s = in.screen;
    if (row >= s.window_top && row <= s.window_bottom)
        return true;
    return row == screen_rows && !in.console.key_line_on;
}

void stmt_screen(Interpreter& in)
{
    ScreenArgumentList args = parse_screen_arguments(in);
    if (!screen_set_mode(in, args))
        illegal(in);
}

void stmt_color(Interpreter& in)
{
    ScreenArgumentList args = parse_screen_arguments(in);
    if (!screen_set_colors(in, args))
        illegal(in);
}

// Entry: the text pointer past CLS. Exit: at the end of the statement.
void stmt_cls(Interpreter& in)
{
    bool graphics = in.screen.mode != 0;
    bool viewport = graphics && in.graphics.view_active;
    int area = viewport ? 1 : 2;
    bool written = !is_end_of_statement(current_char(in));
    if (written) {
        area = eval_byte(in);
        if (area > 2)
            illegal(in);
    }
    require_end_of_statement(in);
    if (area == 1) {
        if (viewport) {
            const GraphicsState& g = in.graphics;
            uint8_t color = g.color;
            set_drawing_color(in, 0);
            fill_box(in, g.view_x1, g.view_y1, g.view_x2, g.view_y2);
            set_drawing_color(in, color);
        }
        return;
    }
    screen_clear(in, area, false);
    if (graphics && area == 0)
        graphics_mode_reset(in);
    else if (graphics && !written && !viewport)
        reset_graphics_state(in);
    editor_forget_lines(in);
    draw_key_line(in);
    editor_home(in);
    screen_set_cursor(in, in.editor.cursor_row, 1, CursorKind::Hidden);
}

// Entry: the text pointer past LOCATE. Exit: at the end of the statement. Every argument is
// checked before the cursor moves or changes shape.
void stmt_locate(Interpreter& in)
{
    ScreenArgumentList args = parse_screen_arguments(in);
    if (args.count > 5)
        illegal(in);
    auto given = [&](int i) { return i < args.count && args.given[static_cast<size_t>(i)]; };
    auto value = [&](int i) { return int{args.value[static_cast<size_t>(i)]}; };

    int row = editor_csrlin(in);
    if (given(0)) {
        row = value(0);
        bool window_allows = row >= in.screen.window_top && row <= in.screen.window_bottom;
        bool key_row_free = row == screen_rows && !in.console.key_line_on && default_window(in);
        if (!window_allows && !key_row_free)
            illegal(in);
    }
    int column = editor_pos(in);
    if (given(1)) {
        column = value(1);
        if (column < 1 || column > in.screen.columns)
            illegal(in);
    }
    int visible = given(2) ? value(2) : -1;
    int start = given(3) ? value(3) : -1;
    int stop = given(4) ? value(4) : -1;
    if (!screen_set_cursor_shape(in, visible, start, stop))
        illegal(in);
    editor_move_cursor(in, row, column);
    screen_set_cursor(in, row, column, CursorKind::UserUnlessHidden);
}

// Entry: the text pointer past WIDTH. Exit: at the end of the statement.
void stmt_width(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == '#') {
        width_of_channel(in);
        return;
    }
    if (c == Token::Lprint) {
        next_char(in);
        width_of_device(in, "LPT1:");
        return;
    }
    int columns = -1;
    if (c != ',') {
        eval_expression(in);
        if (in.numeric.value_type == ValueType::String) {
            uint16_t d = release_temporary(in, string_in_accumulator(in));
            std::string name(reinterpret_cast<const char*>(&in.data.bytes[descriptor_address(in, d)]),
                             descriptor_length(in, d));
            current_char(in);
            expect_char(in, ',');
            width_of_device(in, name);
            return;
        }
        to_integer(in.numeric);
        columns = integer_in_accumulator(in.numeric).value;
        if (columns < 0 || columns > 255)
            illegal(in);
    }
    int lines = -1;
    if (current_char(in) == ',') {
        lines = eval_byte_after_next(in);
    }
    require_end_of_statement(in);
    set_screen_width(in, columns, lines);
}

// Entry: the text pointer past PCOPY. Exit: at the end of the statement.
void stmt_pcopy(Interpreter& in)
{
    uint8_t source = eval_byte(in);
    expect_char(in, ',');
    uint8_t destination = eval_byte(in);
    require_end_of_statement(in);
    if (!screen_copy_page(in, source, destination))
        illegal(in);
}

// The print-screen service: the rows of the page being written, as characters, to the
// LPRINT stream. Control codes and the blank 255 in a cell go out as blanks, so that the
// printer receives no control sequences it would act on.
// Entry: the text pointer past LCOPY. Exit: at the end of the statement.
void stmt_lcopy(Interpreter& in)
{
    int n = 0;
    if (!is_end_of_statement(current_char(in)))
        n = eval_byte(in);
    require_end_of_statement(in);
    if (n > 2)
        illegal(in);
    std::string page;
    for (int row = 1; row <= screen_rows; ++row) {
        std::string line;
        for (int column = 1; column <= in.screen.columns; ++column) {
            uint8_t code = screen_read_char(in, row, column);
            line += static_cast<char>(code < 32 || code == 255 ? ' ' : code);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        page += line + "\r\n";
    }
    printer_send_raw(in, page);
}

// Entry: the text pointer past PALETTE. Exit: never normally: the colour adapter has no
// palette registers, so every well-formed PALETTE is "Illegal function call" once its
// arguments have been checked.
void stmt_palette(Interpreter& in)
{
    uint8_t c = current_char(in);
    if (c == Token::Using) {
        next_char(in);
        VariableRef v = find_variable(in, VariableMode::Ordinary);
        if (v.type != ValueType::Integer)
            raise_error(in, ErrorCode::TypeMismatch);
        require_end_of_statement(in);
        illegal(in);
    }
    if (!is_end_of_statement(c)) {
        IntegerResult attribute = eval_integer(in);
        if (attribute.value < 0 || attribute.value > 15)
            illegal(in);
        current_char(in);
        expect_char(in, ',');
        eval_integer(in);
        current_char(in);
        require_end_of_statement(in);
    }
    illegal(in);
}

// VIEW PRINT [top TO bottom]: the editor's text window. Without lines, rows 1 to 24 (the
// row above the function-key line). Entry: the text pointer past VIEW. Exit: at the end
// of the statement.
void stmt_view(Interpreter& in)
{
    if (current_char(in) != Token::Print) {
        stmt_view_graphics(in);
        return;
    }
    next_char(in);
    int top = 1;
    int bottom = screen_rows - 1;
    if (!is_end_of_statement(current_char(in))) {
        top = eval_byte(in);
        expect_char(in, Token::To);
        bottom = eval_byte(in);
    }
    require_end_of_statement(in);
    if (!editor_set_window(in, top, bottom))
        illegal(in);
}

void fn_screen(Interpreter& in)
{
    next_char(in);
    expect_char(in, '(');
    int row = eval_integer(in).value;
    current_char(in);
    expect_char(in, ',');
    int column = eval_integer(in).value;
    bool attribute = false;
    if (current_char(in) == ',')
        attribute = eval_integer_after_next(in).value != 0;
    current_char(in);
    expect_char(in, ')');
    if (!locate_row_allowed(in, row) || column < 1 || column > in.screen.columns)
        illegal(in);
    uint8_t result = attribute ? screen_read_attribute(in, row, column)
                               : screen_read_char(in, row, column);
    load_integer(in.numeric, IntegerValue{result});
}

void fn_csrlin(Interpreter& in)
{
    next_char(in);
    load_integer(in.numeric, IntegerValue{static_cast<int16_t>(editor_csrlin(in))});
}

} // namespace dravelin
