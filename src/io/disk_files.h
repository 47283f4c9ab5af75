#pragma once
// The disk driver: sequential and random files on the host's files, LOCK, UNLOCK and RESET,
// and the mapping of host failures to BASIC errors.
//
// Sequential files move through the block's 128-byte buffer: input reads a block at a
// time and ends at the end of the file or at a Ctrl-Z (26); output writes a block whenever
// the buffer fills, and CLOSE writes a Ctrl-Z after the data. Random files move whole
// records between the file and the block's record buffer with GET and PUT. Positions and
// sizes are 32 bits.

#include "core/interpreter.h"
#include "io/device_table.h"

namespace dravelin {

extern const DeviceDriver disk_driver;

// The BASIC error for a failed host file operation:
//   FileNotFound 53 "File not found"        PathNotFound 76 "Path not found"
//   TooManyFiles, CannotMakeEntry 67 "Too many files"
//   AccessDenied 75 "Path/File Access Error"
//   SharingViolation, LockViolation 70 "Permission Denied"
//   InvalidAccess 68 "Device Unavailable"   DiskFull 61 "Disk full"
//   IoError and anything else 57 "Device I/O Error"
ErrorCode map_dos_error(HostError error);

// LOCK [#]n [, [start] [TO end]] and UNLOCK the same: a range of records of a random file,
// the whole file otherwise. A region another process holds is "Permission Denied".
void stmt_lock(Interpreter& in);
void stmt_unlock(Interpreter& in);

// RESET: close every channel and push the written data to the storage device.
void stmt_reset(Interpreter& in);

} // namespace dravelin
