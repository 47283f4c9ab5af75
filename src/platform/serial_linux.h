#pragma once
// The serial lines of the real program: what `--com1 X` and `--com2 X` wire a port to.
//
//   a device path   a terminal device (termios speed, parity, data and stop bits; DTR and
//                   RTS raised as asked; CTS, DSR and CD read from the device)
//   pty             a pseudo-terminal made at start-up; another program opens its path. The
//                   modem lines are present while that program holds it open
//   tcp:HOST:PORT   a TCP connection made when the program opens the port
//   listen:PORT, listen:HOST:PORT
//                   a TCP socket listening from start-up (on the loopback address unless a
//                   host is given); each OPEN takes one connection
// Over TCP the modem lines are present while connected.

#include "platform/serial_line.h"

#include <memory>
#include <string>

namespace dravelin {

// The line a mapping names, or null with `error` set (a malformed mapping, a pseudo-terminal
// or a listening socket that cannot be made). `description` tells what was made where a user
// needs to know it (the pseudo-terminal's path, the listening address).
std::unique_ptr<SerialLine> make_serial_line(const std::string& mapping, std::string& description,
                                             std::string& error);

} // namespace dravelin
