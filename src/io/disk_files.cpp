#include "io/disk_files.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "io/channels.h"
#include "io/dos_paths.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravelin {
namespace {

constexpr uint8_t ctrl_z = 26;
constexpr uint8_t all_modes =
    FileMode::Input | FileMode::Output | FileMode::Random | FileMode::Append;

HostFiles& files_of(Interpreter& in)
{
    HostFiles* files = in.host.files();
    if (files == nullptr)
        raise_error(in, ErrorCode::DeviceUnavailable);
    return *files;
}

[[noreturn]] void raise_host_error(Interpreter& in, HostError e)
{
    raise_error(in, map_dos_error(e));
}

bool is_char_device(Fcb f)
{
    return f.byte(FcbField::CharDevice) != 0;
}

// The BASIC error for a write that failed or stopped short: a character device gives
// "Device I/O Error"; a disk file "Disk full" when the space ran out, else the mapped error.
ErrorCode write_error(Fcb f, HostError e)
{
    if (is_char_device(f))
        return ErrorCode::DeviceIoError;
    return e == HostError::DiskFull ? ErrorCode::DiskFull : map_dos_error(e);
}

struct WriteOutcome {
    size_t done = 0;
    HostError error = HostError::None;  // None when every byte was written
};

// Write all of `data`, asking again after a short count (a signal or a pipe may stop a
// write early); a write that makes no progress and names no reason is a full disk.
WriteOutcome write_all(Interpreter& in, Fcb f, const uint8_t* data, size_t length)
{
    HostFiles& files = files_of(in);
    WriteOutcome out;
    while (out.done < length) {
        size_t got = 0;
        HostError e = files.write(f.handle(), data + out.done, length - out.done, got);
        out.done += std::min(got, length - out.done);
        if (e != HostError::None) {
            out.error = e;
            break;
        }
        if (got == 0) {
            out.error = HostError::DiskFull;
            break;
        }
    }
    return out;
}

// Write the bytes waiting in the sequential buffer. When the write fails the channel stays
// open and the bytes not written stay in the buffer, ahead of anything written later, so
// the next write, or CLOSE, tries them again once the cause is gone: nothing the program
// wrote is dropped.
void flush_buffer(Interpreter& in, Fcb f)
{
    uint16_t waiting = std::min<uint16_t>(f.word(FcbField::BufferIndex), sequential_buffer_bytes);
    if (waiting == 0)
        return;
    uint8_t* buffer = f.bytes(FcbField::DataBuffer);
    WriteOutcome out = write_all(in, f, buffer, waiting);
    if (out.error != HostError::None) {
        uint16_t left = static_cast<uint16_t>(waiting - out.done);
        std::memmove(buffer, buffer + out.done, left);
        f.set_word(FcbField::BufferIndex, left);
        f.set_byte(FcbField::DataState, static_cast<uint8_t>(left));
        in.channels.write_failed[f.number()] = true;
        raise_error(in, write_error(f, out.error));
    }
    in.channels.write_failed[f.number()] = false;
    f.set_word(FcbField::Transfers, static_cast<uint16_t>(f.word(FcbField::Transfers) + 1));
    f.set_word(FcbField::BufferIndex, 0);
    f.set_byte(FcbField::DataState, 0);
}

// One byte into the sequential buffer, written out when the buffer is full. A buffer left
// full by a failed write is written first; if that fails again the byte is not taken.
void put_byte(Interpreter& in, Fcb f, uint8_t c)
{
    if (f.word(FcbField::BufferIndex) >= f.word(FcbField::BufferSize))
        flush_buffer(in, f);
    uint16_t index = f.word(FcbField::BufferIndex);
    f.bytes(FcbField::DataBuffer)[index] = c;
    ++index;
    f.set_word(FcbField::BufferIndex, index);
    f.set_byte(FcbField::DataState, static_cast<uint8_t>(index));
    uint32_t position = f.dword(FcbField::Position) + 1;
    f.set_dword(FcbField::Position, position);
    if (position > f.dword(FcbField::FileSize))
        f.set_dword(FcbField::FileSize, position);
    f.set_byte(FcbField::Column, track_column(c, f.byte(FcbField::Column)));
    if (index >= f.word(FcbField::BufferSize))
        flush_buffer(in, f);
}

// Make the next input byte available in the buffer. False at the end of the file: after a
// read that brought less than a full buffer, no further read is tried.
bool fill_buffer(Interpreter& in, Fcb f)
{
    if (f.word(FcbField::BufferIndex) < f.word(FcbField::TransferSize))
        return true;
    if (f.byte(FcbField::DataState) == 0)
        return false;
    uint16_t size = f.word(FcbField::BufferSize);
    uint16_t last = f.word(FcbField::TransferSize);
    bool first = f.word(FcbField::Transfers) == 0;
    if (!first && last < size) {
        f.set_byte(FcbField::DataState, 0);
        return false;
    }
    size_t got = 0;
    HostError e = files_of(in).read(f.handle(), f.bytes(FcbField::DataBuffer), size, got);
    if (e != HostError::None)
        raise_host_error(in, e);
    f.set_word(FcbField::Transfers, static_cast<uint16_t>(f.word(FcbField::Transfers) + 1));
    f.set_word(FcbField::TransferSize, static_cast<uint16_t>(got));
    f.set_word(FcbField::BufferIndex, 0);
    f.set_byte(FcbField::InputRemaining, static_cast<uint8_t>(got));
    if (got == 0) {
        f.set_byte(FcbField::DataState, 0);
        return false;
    }
    return true;
}

uint32_t record_position(Interpreter& in, uint32_t record, uint16_t record_length)
{
    uint64_t position = (uint64_t{record} - 1) * record_length;
    if (position > 0xFFFFFFFFull)
        raise_error(in, ErrorCode::BadRecordNumber);
    return static_cast<uint32_t>(position);
}

// --- The fourteen operations.

bool disk_eof(Interpreter& in, Fcb f)
{
    if (f.mode() == FileMode::Random)
        return f.byte(FcbField::ShortRead) != 0;
    if (f.mode() != FileMode::Input)
        raise_error(in, ErrorCode::BadFileMode);
    if (f.byte(FcbField::Flags) & FcbFlag::PushedBack)
        return false;
    if (!fill_buffer(in, f))
        return true;
    uint8_t next = f.bytes(FcbField::DataBuffer)[f.word(FcbField::BufferIndex)];
    return next == ctrl_z && f.byte(FcbField::Binary) == 0 && !is_char_device(f);
}

uint16_t disk_loc(Interpreter&, Fcb f)
{
    if (f.mode() == FileMode::Random)
        return f.word(FcbField::RandomLoc);
    return f.word(FcbField::Transfers);
}

uint32_t disk_lof(Interpreter&, Fcb f)
{
    return f.dword(FcbField::FileSize);
}

void disk_close(Interpreter& in, Fcb f)
{
    HostFiles& files = files_of(in);
    if (f.mode() == FileMode::Output) {
        bool failed_before = in.channels.write_failed[f.number()];
        try {
            // The end mark goes in once, however often a failing CLOSE is tried again.
            bool& marked = in.channels.end_mark_written[f.number()];
            if (!marked && !is_char_device(f) && f.byte(FcbField::Binary) == 0) {
                put_byte(in, f, ctrl_z);
                marked = true;
            }
            flush_buffer(in, f);
        } catch (const BasicError&) {
            // A CLOSE statement keeps a file whose data could not all be written: it stays
            // open with that data, and a later CLOSE writes it. It does so once: a CLOSE
            // that fails when the last write had failed already lets the file go, so a
            // handler that closes again cannot loop while the disk stays full. Every other
            // close (END, RUN, SYSTEM, the program-file statements) lets it go.
            if (in.channels.keep_unwritten_files && f.number() != 0 && !failed_before)
                in.channels.opening_file = -1;
            else
                files.close(f.handle());
            throw;
        }
    }
    HostError e = files.close(f.handle());
    if (e != HostError::None)
        raise_host_error(in, e);
}

void disk_set_width(Interpreter& in, int8_t, uint8_t)
{
    raise_error(in, ErrorCode::IllegalFunctionCall);
}

void disk_record_io(Interpreter& in, Fcb f, uint8_t code, uint32_t record)
{
    uint16_t length = f.record_length();
    if ((code & 2) == 0) {
        uint32_t last = f.last_record();
        if (last == 0xFFFFFFFFu)
            raise_error(in, ErrorCode::BadRecordNumber);
        record = last + 1;
    }
    uint32_t position = record_position(in, record, length);
    f.set_last_record(record);
    f.set_word(FcbField::PrintCount, 0);
    f.set_word(FcbField::BufferIndex, 0);
    f.set_byte(FcbField::Column, 0);
    f.set_byte(FcbField::DataState, 0x80);
    HostFiles& files = files_of(in);
    HostError e = files.seek(f.handle(), position);
    if (e != HostError::None)
        raise_host_error(in, e);
    uint8_t* buffer = f.bytes(FcbField::RecordBuffer);
    if (code & 1) {
        // A record that could not be written is still in the buffer: PUT may be tried again.
        WriteOutcome out = write_all(in, f, buffer, length);
        if (out.error != HostError::None)
            raise_error(in, write_error(f, out.error));
        uint32_t end = position + length;
        f.set_dword(FcbField::Position, end);
        if (end > f.dword(FcbField::FileSize) || end < position)
            f.set_dword(FcbField::FileSize, end);
        return;
    }
    std::memset(buffer, 0, length);
    size_t got = 0;
    e = files.read(f.handle(), buffer, length, got);
    if (e != HostError::None)
        raise_host_error(in, e);
    f.set_byte(FcbField::ShortRead, got < length ? 1 : 0);
    f.set_dword(FcbField::Position, static_cast<uint32_t>(position + got));
}

void disk_open(Interpreter& in, uint8_t number, uint8_t mode, uint16_t record_length)
{
    ChannelState& ch = in.channels;
    bool random = mode == FileMode::Random;
    uint16_t length = random ? (record_length != 0 ? record_length : 128) : 128;
    uint16_t block_bytes = static_cast<uint16_t>(sequential_block_bytes + (random ? length : 0));
    Fcb f = allocate_fcb(in, number, block_bytes, all_modes, mode, 255, 0, ch.parsed_device);

    DosPath path = build_dos_path(in, ch.parsed_spec, number == 0);
    if (path.wildcard)
        raise_error(in, ErrorCode::BadFileName);
    f.set_byte(FcbField::Drive, path.drive);
    ch.end_mark_written[number] = false;
    ch.write_failed[number] = false;
    std::memcpy(f.bytes(FcbField::Name), path.padded.data(), path.padded.size());
    if (mode == FileMode::Output || mode == FileMode::Append) {
        for (Fcb other : open_blocks(in)) {
            if (other.base() == f.base() || !other.is_disk())
                continue;
            if (other.byte(FcbField::Drive) == path.drive &&
                std::memcmp(other.bytes(FcbField::Name), path.padded.data(), path.padded.size()) == 0)
                raise_error(in, ErrorCode::FileAlreadyOpen);
        }
    }
    HostFiles& files = files_of(in);
    // "NUL" opens the host's null device in every mode; the other reserved names are refused.
    std::string host_path = reserved_device(path) == ReservedDevice::Null ? files.null_device()
                                                                          : resolve_host_path(in, path);
    if (host_path.empty())
        raise_error(in, ErrorCode::DeviceUnavailable);

    FileAccess access = FileAccess::ReadWrite;
    bool access_given = ch.access != 0xFF;
    if (mode == FileMode::Input)
        access = FileAccess::Read;
    else if (mode == FileMode::Output)
        access = FileAccess::Write;
    else if (access_given)
        access = ch.access == 0 ? FileAccess::Read : ch.access == 1 ? FileAccess::Write : FileAccess::ReadWrite;

    // Open; a missing file is created (except for input). When access is denied and no
    // ACCESS was asked for, weaker access is tried; APPEND needs writing, so it stops there.
    int handle = -1;
    bool created = false;
    HostError e = files.open(host_path, access, false, handle);
    if (e == HostError::FileNotFound && mode != FileMode::Input) {
        e = files.open(host_path, access, true, handle);
        created = e == HostError::None;
    }
    if (e == HostError::AccessDenied && !access_given && mode != FileMode::Input) {
        std::vector<FileAccess> weaker;
        if (mode == FileMode::Append)
            weaker = {FileAccess::Write};
        else if (mode == FileMode::Random)
            weaker = {FileAccess::Write, FileAccess::Read};
        for (FileAccess a : weaker) {
            e = files.open(host_path, a, false, handle);
            if (e == HostError::None) {
                access = a;
                break;
            }
        }
    }
    if (e != HostError::None)
        raise_host_error(in, e);
    // From here a failure must give the handle back; the block itself is released by
    // end_file_statement, since it is still marked as opening.
    struct HandleGuard {
        HostFiles& files;
        int handle;
        bool keep = false;
        ~HandleGuard()
        {
            if (!keep)
                files.close(handle);
        }
    } guard{files, handle};
    f.set_word(FcbField::Handle, static_cast<uint16_t>(handle));

    if (mode == FileMode::Output) {
        e = files.truncate(handle, 0);
        if (e != HostError::None && !files.is_character_device(handle))
            raise_host_error(in, e);
    }
    if (mode == FileMode::Append && !created && access == FileAccess::Write)
        raise_error(in, ErrorCode::PathFileAccessError);

    uint16_t date = 0, time = 0;
    files.file_stamp(handle, date, time);
    f.set_word(FcbField::Date, date);
    f.set_word(FcbField::Time, time);
    f.set_word(FcbField::RecordLength, length);
    f.set_word(FcbField::BufferSize, random ? length : sequential_buffer_bytes);

    uint32_t size = 0;
    bool device = files.is_character_device(handle);
    if (device) {
        f.set_byte(FcbField::CharDevice, 0x80);
        if (!random)
            f.set_word(FcbField::BufferSize, 1);
        size = 1;
    } else {
        e = files.size(handle, size);
        if (e != HostError::None)
            raise_host_error(in, e);
    }
    f.set_dword(FcbField::FileSize, size);

    uint32_t position = 0;
    if (mode == FileMode::Append) {
        // Continue at the Ctrl-Z that ended the data, looked for in the last 128 bytes.
        if (!device && !created) {
            position = size;
            uint32_t start = size > 128 ? size - 128 : 0;
            uint8_t tail[128];
            size_t got = 0;
            e = files.seek(handle, start);
            if (e == HostError::None)
                e = files.read(handle, tail, size - start, got);
            if (e != HostError::None)
                raise_host_error(in, e);
            for (size_t i = 0; i < got; ++i) {
                if (tail[i] == ctrl_z) {
                    position = static_cast<uint32_t>(start + i);
                    break;
                }
            }
        }
        mode = FileMode::Output;
        f.set_byte(FcbField::Mode, mode);
    }
    if (!device) {
        e = files.seek(handle, position);
        if (e != HostError::None)
            raise_host_error(in, e);
    }
    f.set_dword(FcbField::Position, position);
    if (mode == FileMode::Input) {
        fill_buffer(in, f);
    } else if (mode == FileMode::Output) {
        f.set_byte(FcbField::DataState, 0);
    }
    guard.keep = true;
}

int disk_read_char(Interpreter& in, Fcb f)
{
    if (f.mode() == FileMode::Random) {
        uint16_t index = f.word(FcbField::BufferIndex);
        if (index >= f.record_length())
            raise_error(in, ErrorCode::FieldOverflow);
        f.set_word(FcbField::BufferIndex, static_cast<uint16_t>(index + 1));
        f.set_byte(FcbField::Column, static_cast<uint8_t>(f.byte(FcbField::Column) + 1));
        return f.bytes(FcbField::RecordBuffer)[index];
    }
    if (f.mode() != FileMode::Input || !fill_buffer(in, f))
        return -1;
    uint16_t index = f.word(FcbField::BufferIndex);
    uint8_t c = f.bytes(FcbField::DataBuffer)[index];
    f.set_word(FcbField::BufferIndex, static_cast<uint16_t>(index + 1));
    f.set_byte(FcbField::InputRemaining, static_cast<uint8_t>(f.byte(FcbField::InputRemaining) - 1));
    f.set_dword(FcbField::Position, f.dword(FcbField::Position) + 1);
    if (c == ctrl_z && f.byte(FcbField::Binary) == 0 && !is_char_device(f)) {
        // The end-of-file mark: whatever follows it is not data, so the channel stays at
        // its end.
        f.set_byte(FcbField::DataState, 0);
        f.set_word(FcbField::TransferSize, index);
        f.set_word(FcbField::BufferIndex, index);
        return -1;
    }
    return c;
}

void disk_write_char(Interpreter& in, Fcb f, uint8_t c)
{
    if (f.mode() == FileMode::Input)
        return;
    if (f.mode() == FileMode::Random) {
        uint16_t count = f.word(FcbField::PrintCount);
        if (count >= f.record_length())
            raise_error(in, ErrorCode::FieldOverflow);
        f.bytes(FcbField::RecordBuffer)[count] = c;
        f.set_word(FcbField::PrintCount, static_cast<uint16_t>(count + 1));
        f.set_byte(FcbField::Column, track_column(c, f.byte(FcbField::Column)));
        return;
    }
    if (needs_wrap(c, f.byte(FcbField::Width), f.byte(FcbField::Column))) {
        put_byte(in, f, '\r');
        put_byte(in, f, '\n');
    }
    put_byte(in, f, c);
}

uint8_t disk_column(Interpreter&, Fcb f)
{
    return f.byte(FcbField::Column);
}

uint8_t disk_width(Interpreter&, int8_t)
{
    return 255;
}

bool disk_read_block(Interpreter& in, Fcb f, std::span<uint8_t> data)
{
    if (is_char_device(f))
        return read_block_by_chars(in, f, data);
    HostFiles& files = files_of(in);
    HostError e = files.seek(f.handle(), f.dword(FcbField::Position));
    size_t got = 0;
    if (e == HostError::None)
        e = files.read(f.handle(), data.data(), data.size(), got);
    if (e != HostError::None)
        raise_host_error(in, e);
    f.set_dword(FcbField::Position, static_cast<uint32_t>(f.dword(FcbField::Position) + got));
    f.set_word(FcbField::BufferIndex, f.word(FcbField::TransferSize));
    return got == data.size();
}

void disk_write_block(Interpreter& in, Fcb f, std::span<const uint8_t> data)
{
    if (is_char_device(f)) {
        write_block_by_chars(in, f, data);
        return;
    }
    flush_buffer(in, f);
    HostError e = files_of(in).seek(f.handle(), f.dword(FcbField::Position));
    if (e != HostError::None)
        raise_host_error(in, e);
    WriteOutcome out = write_all(in, f, data.data(), data.size());
    if (out.error != HostError::None)
        raise_error(in, write_error(f, out.error));
    uint32_t end = static_cast<uint32_t>(f.dword(FcbField::Position) + data.size());
    f.set_dword(FcbField::Position, end);
    if (end > f.dword(FcbField::FileSize))
        f.set_dword(FcbField::FileSize, end);
}

// A record number of LOCK and UNLOCK: 0 .. 2^32 - 1, a fraction truncated.
uint32_t eval_record_bound(Interpreter& in)
{
    eval_expression(in);
    if (in.numeric.value_type == ValueType::String)
        raise_error(in, ErrorCode::TypeMismatch);
    to_double(in.numeric);
    long double value = double_to_host(double_in_accumulator(in.numeric));
    if (!(value >= 0.0L && value < 4294967296.0L))
        raise_error(in, ErrorCode::BadRecordNumber);
    return static_cast<uint32_t>(value);
}

void lock_statement(Interpreter& in, bool lock)
{
    if (current_char(in) == '#')
        next_char(in);
    uint8_t n = eval_byte(in);
    bool have_start = false, have_end = false;
    uint32_t start = 1, end = 1;
    if (current_char(in) == ',') {
        next_char(in);
        if (current_char(in) != Token::To) {
            start = eval_record_bound(in);
            have_start = true;
        }
        if (current_char(in) == Token::To) {
            next_char(in);
            end = eval_record_bound(in);
            have_end = true;
        }
        if (!have_start && !have_end)
            raise_error(in, ErrorCode::MissingOperand);
    }
    require_end_of_statement(in);
    if (n == 0)
        raise_error(in, ErrorCode::BadFileNumber);
    Fcb f = channel_or_error(in, n, ErrorCode::BadFileMode);
    if (!f.is_disk())
        raise_error(in, ErrorCode::BadFileMode);
    uint32_t offset = 0;
    uint32_t length = 0xFFFFFFFFu;
    if (f.mode() == FileMode::Random) {
        if (!have_end)
            end = start;
        if (start == 0 || end == 0 || end < start)
            raise_error(in, ErrorCode::BadRecordNumber);
        uint64_t first = (uint64_t{start} - 1) * f.record_length();
        uint64_t bytes = (uint64_t{end} - start + 1) * f.record_length();
        if (first > 0xFFFFFFFFull || bytes > 0xFFFFFFFFull)
            raise_error(in, ErrorCode::BadRecordNumber);
        offset = static_cast<uint32_t>(first);
        length = static_cast<uint32_t>(bytes);
    }
    if (files_of(in).lock(f.handle(), offset, length, lock) != HostError::None)
        raise_error(in, ErrorCode::PermissionDenied);
}

} // namespace

const DeviceDriver disk_driver = {
    disk_eof, disk_loc, disk_lof, disk_close, disk_set_width, disk_record_io, disk_open,
    disk_read_char, disk_write_char, disk_column, disk_width, disk_read_block, disk_write_block,
    end_line_cr_lf,
};

ErrorCode map_dos_error(HostError error)
{
    switch (error) {
    case HostError::FileNotFound: return ErrorCode::FileNotFound;
    case HostError::PathNotFound: return ErrorCode::PathNotFound;
    case HostError::TooManyFiles:
    case HostError::CannotMakeEntry: return ErrorCode::TooManyFiles;
    case HostError::AccessDenied: return ErrorCode::PathFileAccessError;
    case HostError::SharingViolation:
    case HostError::LockViolation: return ErrorCode::PermissionDenied;
    case HostError::InvalidAccess: return ErrorCode::DeviceUnavailable;
    case HostError::DiskFull: return ErrorCode::DiskFull;
    case HostError::None:
    case HostError::IoError: break;
    }
    return ErrorCode::DeviceIoError;
}

void stmt_lock(Interpreter& in)
{
    lock_statement(in, true);
}

void stmt_unlock(Interpreter& in)
{
    lock_statement(in, false);
}

void stmt_reset(Interpreter& in)
{
    require_end_of_statement(in);
    close_all_channels(in);
    if (HostFiles* files = in.host.files())
        files->sync_all();
}

} // namespace dravelin
