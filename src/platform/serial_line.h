#pragma once
// A serial line: what the COM1 and COM2 adapters are wired to on the host.
//
// A line is opened with the settings a program asked for and then receives in the
// background: each byte is handed to the LineReceiver from the line's own thread, as the
// adapter's receive interrupt would, so the interpreter never blocks to find out whether
// something arrived. Everything else (send, the modem lines, close) is called from the
// interpreter's thread. After close returns the receiver is never called again.

#include <cstddef>
#include <cstdint>

namespace dravelin {

struct LineSettings {
    uint32_t speed = 300;        // bits per second
    uint8_t data_bits = 7;       // 5..8
    uint8_t parity = 2;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stop_bits = 0;       // 0 one, 1 one and a half, 2 two
    bool request_to_send = true; // raise RTS (DTR is always raised while open)
    bool check_parity = false;   // report parity errors instead of passing the bytes on
};

// The modem-status inputs.
struct ModemLines {
    bool clear_to_send = false;
    bool data_set_ready = false;
    bool carrier_detect = false;
};

// What happened to a received byte on its way in, where the host can tell.
enum class LineCondition : uint8_t { Good, Parity, Framing, Overrun, Break };

enum class LineStatus : uint8_t {
    Ok,
    Unavailable,  // the line cannot be opened (no such device, nothing listening)
    Failed,       // the line broke: an I/O error, or the other end went away
};

class LineReceiver {
public:
    // One received byte and the modem lines as they were when it came. Called from the
    // line's receive thread only.
    virtual void receive(uint8_t byte, LineCondition condition, ModemLines lines) = 0;

protected:
    ~LineReceiver() = default;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Take the line with `settings` and start receiving into `receiver`.
    virtual LineStatus open(const LineSettings& settings, LineReceiver& receiver) = 0;
    // The modem lines now.
    virtual ModemLines modem_lines() = 0;
    // True once the other end has gone for good (a closed connection); received bytes
    // handed over before stay with the receiver.
    virtual bool hung_up() = 0;
    // Send bytes. Failed when the line is broken or the other end went away.
    virtual LineStatus send(const uint8_t* data, size_t length) = 0;
    // Wait up to `ms` milliseconds, or until something was received or the line hung up.
    virtual void wait_for_input(int ms) = 0;
    // Let what was sent leave (at most `ms` milliseconds), then give the line up.
    virtual void close(int ms) = 0;
};

} // namespace dravelin
