#pragma once
// The FileControlBlock: one open channel, as bytes of the data area.
//
// VARPTR(#n) gives the address of the block's mode byte; the layout from there on is seen by
// programs through PEEK and is fixed. Offsets are from the mode byte:
//
//   -5     8  file number                  -2    16  dynamic: mode-byte address of the next
//                                                    higher block, 0 for the last
//    0     8  mode: 1 input, 2 output (also APPEND once open), 4 random, 0 free slot
//    1     8  drive, 1 = A                  2..12    name and extension, blank-padded 8 + 3
//   13    16  buffer index                 15    16  buffer size: 128, the record length,
//                                                    or 1 for a character device
//   17    32  file size (LOF)              21    16  DOS date     23  16  DOS time
//   25    16  host handle                  27    16  bytes the last read brought
//   29    32  byte position in the file    34     8  0x80: the handle is a character device
//   35    16  random: last record, bits 0..15; output: truncation still to be done
//   37     8  random: last record, bits 16..23
//   38     8  random: the last GET was short
//   39    16  sequential: 128-byte transfers so far (LOC)
//   41     8  output: bytes waiting; input: nonzero while data remains; devices: 1 after
//             open; random: 0x80 after GET/PUT
//   42     8  bytes remaining in the input buffer
//   43     8  binary flag: no Ctrl-Z end of file, no automatic line ends
//   44     8  pushed-back character        46     8  DeviceCode
//   47     8  width, 255 unlimited         49     8  flags: 0x80 a character is pushed
//                                                    back, 0x40 the device takes control
//                                                    strings
//   50     8  output column, 0-based       51..178   the sequential data buffer
//  179    16  record length                181    8  random: last record, bits 24..31
//  183    16  random: LOC (last record, bits 0..15)
//  186    16  characters PRINT# put into the record since the last GET/PUT
//  188..      the record buffer (random files)
//
// A disk block takes 194 bytes with its 6-byte prefix, plus the record length for a random
// file; a device block ends after the column byte (57 bytes, plus a LEN value).

#include "core/data_area.h"

#include <cstdint>

namespace dravelin {

struct FcbField {
    enum : uint16_t {
        Mode = 0, Drive = 1, Name = 2, BufferIndex = 13, BufferSize = 15, FileSize = 17,
        Date = 21, Time = 23, Handle = 25, TransferSize = 27, Position = 29, CharDevice = 34,
        LastRecord = 35, Truncate = 35, LastRecordHigh = 37, ShortRead = 38, Transfers = 39,
        DataState = 41, InputRemaining = 42, Binary = 43, PushedBack = 44, Device = 46,
        Width = 47, Flags = 49, Column = 50, DataBuffer = 51, RecordLength = 179,
        LastRecordTop = 181, RandomLoc = 183, PrintCount = 186, RecordBuffer = 188,
    };
};

constexpr uint16_t fcb_prefix_bytes = 6;
constexpr uint16_t fcb_number_offset = 5;  // the file number: 5 bytes before the mode byte
constexpr uint16_t fcb_link_offset = 2;    // the link word: 2 bytes before the mode byte
constexpr uint16_t sequential_block_bytes = 194;
constexpr uint16_t device_block_bytes = 57;
constexpr uint16_t sequential_buffer_bytes = 128;

struct FileMode {
    enum : uint8_t { Free = 0, Input = 1, Output = 2, Random = 4, Append = 8 };
};

struct FcbFlag {
    enum : uint8_t { PushedBack = 0x80, TakesControlStrings = 0x40 };
};

// Device codes: 0 or a drive 1..26 for the disk; negative for the devices, in the order of
// the device-name table.
struct DeviceCode {
    enum : int8_t { Disk = 0, Kybd = -1, Scrn = -2, Cons = -3, Lpt1 = -4, Lpt2 = -5, Lpt3 = -6,
                    Com1 = -7, Com2 = -8 };
};

// A view of one block: its mode-byte address in the data area. Valid until a block below it
// is released (dynamic blocks then move up); a handler never releases one while it works on
// another.
class Fcb {
public:
    Fcb(DataArea& data, uint16_t base) : data_(&data), base_(base) {}

    uint16_t base() const { return base_; }
    uint16_t address(uint16_t field) const { return static_cast<uint16_t>(base_ + field); }

    uint8_t byte(uint16_t field) const { return data_->byte(address(field)); }
    void set_byte(uint16_t field, uint8_t v) { data_->set_byte(address(field), v); }
    uint16_t word(uint16_t field) const { return data_->word(address(field)); }
    void set_word(uint16_t field, uint16_t v) { data_->set_word(address(field), v); }
    uint32_t dword(uint16_t field) const
    {
        return uint32_t{word(field)} | (uint32_t{word(static_cast<uint16_t>(field + 2))} << 16);
    }
    void set_dword(uint16_t field, uint32_t v)
    {
        set_word(field, static_cast<uint16_t>(v & 0xFFFF));
        set_word(static_cast<uint16_t>(field + 2), static_cast<uint16_t>(v >> 16));
    }
    uint8_t* bytes(uint16_t field) { return &data_->bytes[address(field)]; }

    uint8_t number() const { return data_->byte(static_cast<uint16_t>(base_ - fcb_number_offset)); }
    uint8_t mode() const { return byte(FcbField::Mode); }
    int8_t device() const { return static_cast<int8_t>(byte(FcbField::Device)); }
    bool is_disk() const { return device() >= 0; }
    uint16_t record_length() const { return word(FcbField::RecordLength); }
    int handle() const { return word(FcbField::Handle); }

    // The 32-bit number of the last record read or written.
    uint32_t last_record() const
    {
        return uint32_t{word(FcbField::LastRecord)} | (uint32_t{byte(FcbField::LastRecordHigh)} << 16) |
               (uint32_t{byte(FcbField::LastRecordTop)} << 24);
    }
    void set_last_record(uint32_t r)
    {
        set_word(FcbField::LastRecord, static_cast<uint16_t>(r & 0xFFFF));
        set_byte(FcbField::LastRecordHigh, static_cast<uint8_t>((r >> 16) & 0xFF));
        set_byte(FcbField::LastRecordTop, static_cast<uint8_t>(r >> 24));
        set_word(FcbField::RandomLoc, static_cast<uint16_t>(r & 0xFFFF));
    }

private:
    DataArea* data_;
    uint16_t base_;
};

} // namespace dravelin
