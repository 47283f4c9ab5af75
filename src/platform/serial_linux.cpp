/*
 * Carries a serial port's bytes over a terminal device, a pseudo-terminal or a TCP socket, with a
 * shared send loop and one receive thread per open line. open lets the concrete line attach its
 * descriptor and then starts the thread, whose loop asks watch_fd what to poll and lets on_ready
 * read and pass the bytes to the receiver. The interpreter's thread and the receive thread share
 * an atomic hang-up flag, an atomic socket descriptor and an arrival counter under a mutex, which
 * wakes wait_for_input. Closing joins the thread before detach, so no descriptor is closed while
 * the thread still polls it.
 */
#include "platform/serial_linux.h"

#include <atomic>
#include <string>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace dravelin {
namespace {

// A line whose bytes travel on a file descriptor, received by a thread of its own.
class FdLine : public SerialLine {
public:
    // The receive thread calls virtual methods of the derived class, which is already destroyed
    // here. A concrete line therefore has to call close in its own destructor; this call then
    // finds nothing to stop.
    ~FdLine() override { stop_thread(); }

    LineStatus open(const LineSettings& settings, LineReceiver& receiver) override
    {
        // A thread left from an earlier open is joined first, since the wake pipe and the line's
        // state are replaced below.
        stop_thread();
        LineStatus status = attach(settings);
        if (status != LineStatus::Ok)
            return status;
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            detach();
            return LineStatus::Failed;
        }
        // The receiver and the cleared flag must be in place before the thread starts: it may
        // deliver a byte or hang up at once.
        receiver_ = &receiver;
        hung_up_ = false;
        thread_ = std::thread([this] { run(); });
        return LineStatus::Ok;
    }

    // The acquire pairs with the release in hang_up: a caller that sees true also sees what the
    // receive thread did before it, including the last bytes it delivered.
    bool hung_up() override { return hung_up_.load(std::memory_order_acquire); }

    // Compares the arrival counter with its value on entry, so a spurious wake-up does not end the
    // wait. Only a notify after entry does, or the time running out.
    void wait_for_input(int ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = arrivals_;
        arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return arrivals_ != seen; });
    }

    LineStatus send(const uint8_t* data, size_t length) override
    {
        int fd = data_fd();
        if (fd < 0)
            return LineStatus::Ok;  // nothing is connected: the bytes go nowhere, as on a bare adapter
        // A line that takes nothing for this long is treated as broken.
        constexpr int stall_limit_ms = 2000;
        // A write may take only part of the data: if 4 of 10 bytes go out, data moves on by 4 and
        // the loop tries the remaining 6.
        while (length > 0) {
            ssize_t n = write_bytes(fd, data, length);
            if (n > 0) {
                data += n;
                length -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                // The limit holds for one wait, not for the whole send, so a slow line that keeps
                // taking bytes does not fail however long the block takes.
                if (poll(&p, 1, stall_limit_ms) <= 0)
                    return LineStatus::Failed;
                continue;
            }
            return LineStatus::Failed;
        }
        return LineStatus::Ok;
    }

    void close(int ms) override
    {
        // Draining comes first, while the descriptor is still open and the receive thread still
        // takes input.
        drain(ms);
        stop_thread();
        detach();
    }

protected:
    // Take the line for an OPEN; undone by detach once the thread has stopped.
    virtual LineStatus attach(const LineSettings& settings) = 0;
    // May be called with nothing attached, since a destructor closes a line that was perhaps
    // closed before; an override must accept that.
    virtual void detach() = 0;
    virtual void drain(int) {}
    // The descriptor bytes travel on, -1 while nothing is connected.
    virtual int data_fd() = 0;
    // Separate from send so that sockets can use a call with flags. It must not block, because the
    // stall limit is applied by the poll in send.
    virtual ssize_t write_bytes(int fd, const uint8_t* data, size_t length)
    {
        return ::write(fd, data, length);
    }
    // The descriptor the thread waits on next (-1 to wait only for `timeout_ms`).
    virtual int watch_fd(int& timeout_ms) = 0;
    // The watched descriptor is ready; false ends the thread.
    virtual bool on_ready(short events) = 0;

    // Runs on the receive thread without the mutex, so the receiver does its own locking. It wakes
    // nobody: on_ready calls notify once after a whole batch.
    void deliver(uint8_t byte, LineCondition condition, ModemLines lines)
    {
        receiver_->receive(byte, condition, lines);
    }
    void notify()
    {
        {
            // Counting under the mutex closes the gap between a waiter's test of the counter and
            // its going to sleep, where a wake-up would be lost.
            std::lock_guard<std::mutex> lock(mutex_);
            ++arrivals_;
        }
        arrived_.notify_all();
    }
    void hang_up()
    {
        // Set before the wake-up, so that a waiter woken by it already finds the line hung up.
        hung_up_.store(true, std::memory_order_release);
        notify();
    }

    std::atomic<bool> hung_up_{false};

private:
    // The thread ends when the wake pipe becomes readable, when poll fails other than by an
    // interruption, or when on_ready returns false.
    void run()
    {
        for (;;) {
            int timeout = -1;
            int fd = watch_fd(timeout);
            // poll ignores a negative descriptor, so with fd at -1 this waits for the wake pipe or
            // the timeout alone.
            pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int n = poll(p, 2, timeout);
            if (n < 0 && errno != EINTR)
                break;
            // Tested before the data, so a stop is obeyed even while bytes keep streaming in.
            if (p[1].revents != 0)
                break;
            // poll also reports hang-ups and errors, though only POLLIN was asked for; on_ready
            // learns of them from its read.
            if (n > 0 && fd >= 0 && p[0].revents != 0 && !on_ready(p[0].revents))
                break;
        }
    }

    // Does nothing when no thread was started or it was already joined. A thread that ended by
    // itself after a hang-up is still joinable, so its pipe is closed here too.
    void stop_thread()
    {
        if (!thread_.joinable())
            return;
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
        // The join comes before the pipe is closed because the thread may still be polling its
        // read end.
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }

    LineReceiver* receiver_ = nullptr;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Counts notifications, not bytes: one batch of 512 bytes adds 1. Guarded by mutex_.
    uint64_t arrivals_ = 0;
};

// A speed not listed becomes 9600, so 300 gives B300 while 19200 gives B9600.
speed_t speed_code(uint32_t speed)
{
    switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    default: return B9600;
    }
}

// A terminal device (or anything else that can be opened for reading and writing).
class DeviceLine final : public FdLine {
public:
    explicit DeviceLine(std::string path) : path_(std::move(path)) {}
    ~DeviceLine() override { close(0); }

    // Called from both threads. That needs no lock because fd_ changes only in attach and detach,
    // which run while no receive thread exists.
    ModemLines modem_lines() override
    {
        int bits = 0;
        if (fd_ < 0)
            return {};
        if (!terminal_ || ioctl(fd_, TIOCMGET, &bits) != 0)
            return {true, true, true};  // no modem lines to read: the line is always ready
        return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0};
    }

protected:
    LineStatus attach(const LineSettings& s) override
    {
        // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps
        // the open from waiting for a carrier.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return LineStatus::Unavailable;
        terminal_ = isatty(fd_) == 1;
        // Marking stays off unless the terminal settings below succeed, so for a plain file or
        // other device 0xFF is ordinary data. The reset also drops a half-read mark of an earlier
        // session.
        marking_ = false;
        mark_state_ = 0;
        parity_ = s.parity != 0;
        if (!terminal_)
            return LineStatus::Ok;
        termios t{};
        if (tcgetattr(fd_, &t) != 0) {
            detach();
            return LineStatus::Unavailable;
        }
        cfmakeraw(&t);
        // Clears what the settings decide, including the 8-bit size cfmakeraw has just set, so
        // that the bits added below do not mix with old ones.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        t.c_cflag |= CLOCAL | CREAD;
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        // data_bits must be 5 to 8, as it is not checked here: 7 gives index 2, which is CS7.
        t.c_cflag |= sizes[s.data_bits - 5];
        // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space.
        switch (s.parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        // One and a half and two stop bits share the one flag termios has for more than one.
        if (s.stop_bits != 0)
            t.c_cflag |= CSTOPB;
        // Errors and breaks come marked in the data (0xFF 0x00 byte; 0xFF doubled).
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP);
        // Has to follow cfmakeraw, which clears PARMRK. Without parity INPCK stays off, and the
        // marks then stand for framing errors and breaks.
        t.c_iflag |= PARMRK | (parity_ ? INPCK : 0);
        cfsetispeed(&t, speed_code(s.speed));
        cfsetospeed(&t, speed_code(s.speed));
        // A read wants at least one byte, so having no input gives EAGAIN. With VMIN 0 it could
        // return 0, which on_ready takes for a hang-up.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &t) != 0) {
            detach();
            return LineStatus::Unavailable;
        }
        marking_ = true;
        // Bytes that arrived under the old settings carry no marks and would be misread by take,
        // so they are thrown away.
        tcflush(fd_, TCIOFLUSH);
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        // Failures are ignored here, so a terminal without modem lines can still be opened.
        ioctl(fd_, TIOCMBIS, &dtr);
        ioctl(fd_, s.request_to_send ? TIOCMBIS : TIOCMBIC, &rts);
        return LineStatus::Ok;
    }

    void detach() override
    {
        if (fd_ < 0)
            return;
        // The lines are lowered while the descriptor is still open, which tells the other end that
        // the port is closed.
        if (terminal_) {
            int lines = TIOCM_DTR | TIOCM_RTS;
            ioctl(fd_, TIOCMBIC, &lines);
        }
        ::close(fd_);
        fd_ = -1;
    }

    void drain(int ms) override
    {
        if (fd_ < 0 || !terminal_)
            return;
        // Looks at the output queue every 5 ms. With ms at 12 it sleeps at 0, 5 and 10, about 15
        // ms in all; with ms at 0 it does not wait.
        for (int waited = 0; waited < ms; waited += 5) {
            int queued = 0;
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0)
                return;
            usleep(5000);
        }
    }

    int data_fd() override { return fd_; }
    int watch_fd(int&) override { return fd_; }

    bool on_ready(short) override
    {
        uint8_t buffer[512];
        // What does not fit in the buffer stays queued, and the next poll reports it at once.
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // End of file and a real error, such as an unplugged adapter, both count as the other end
        // being gone.
        if (n <= 0) {
            hang_up();
            return false;
        }
        // Read once for the batch, so bytes from the same read carry the same modem lines.
        ModemLines lines = modem_lines();
        for (ssize_t i = 0; i < n; ++i)
            take(buffer[i], lines);
        notify();
        return true;
    }

private:
    // Undo the marking of errors: 0xFF 0xFF is 0xFF; 0xFF 0x00 0x00 a break; 0xFF 0x00 b a
    // byte with a parity or framing error.
    void take(uint8_t b, ModemLines lines)
    {
        if (!marking_) {
            deliver(b, LineCondition::Good, lines);
            return;
        }
        // The state outlives the call, so a mark split between two reads is still decoded. With
        // parity on, 0xFF 0x00 0x41 goes through states 1 and 2 and delivers 0x41 once, as a
        // parity error.
        switch (mark_state_) {
        case 0:
            if (b == 0xFF)
                mark_state_ = 1;
            else
                deliver(b, LineCondition::Good, lines);
            return;
        case 1:
            // Only a zero continues a mark. Anything else ends it and is delivered itself, so 0xFF
            // 0xFF yields a single 0xFF.
            mark_state_ = b == 0 ? 2 : 0;
            if (b != 0)
                deliver(b, LineCondition::Good, lines);
            return;
        default:
            mark_state_ = 0;
            // The mark does not say which error it was, so with parity on a framing error is
            // reported as Parity too.
            if (b == 0)
                deliver(0, LineCondition::Break, lines);
            else
                deliver(b, parity_ ? LineCondition::Parity : LineCondition::Framing, lines);
            return;
        }
    }

    std::string path_;
    int fd_ = -1;
    bool terminal_ = false;
    bool marking_ = false;
    bool parity_ = false;
    // 0 outside a mark, 1 after 0xFF, 2 after 0xFF 0x00.
    int mark_state_ = 0;
};

// A pseudo-terminal: its master side is the adapter, its slave side the other program's.
class PtyLine final : public FdLine {
public:
    // The master outlives each OPEN, so it is closed only here, after close has stopped the thread
    // that reads it.
    ~PtyLine() override
    {
        close(0);
        if (master_ >= 0)
            ::close(master_);
    }

    // Makes the pair once at start-up and hands back the slave's path. On failure the destructor
    // closes a master that was already opened.
    bool create(std::string& path, std::string& error)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            error = "cannot make a pseudo-terminal";
            return false;
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) {
            error = "cannot name the pseudo-terminal";
            return false;
        }
        path = name;
        path_ = name;
        // Raw from the start, so that the other program sees the bytes as they are sent;
        // the settings stay with the pseudo-terminal after this descriptor is closed.
        int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Failing to open the slave is not an error. Opening and closing it once also makes the
        // master report POLLHUP until another program opens it, which peer_present relies on.
        if (slave >= 0) {
            termios t{};
            if (tcgetattr(slave, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(slave, TCSANOW, &t);
            }
            ::close(slave);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    ModemLines modem_lines() override
    {
        bool present = peer_present();
        return {present, present, present};
    }

protected:
    LineStatus attach(const LineSettings&) override
    {
        // Nothing of an earlier OPEN is left on the way: what was received is dropped, and
        // what was sent while nobody was there (it waits in the other side's input) too.
        tcflush(master_, TCIFLUSH);
        // Done only when nobody holds the slave: with a program there, the flush would take bytes
        // it has yet to read.
        if (!peer_present()) {
            int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (slave >= 0) {
                tcflush(slave, TCIFLUSH);
                ::close(slave);
            }
        }
        // Having no peer at the OPEN is not a hang-up; only losing one that was seen since then
        // is.
        peer_seen_ = false;
        return LineStatus::Ok;
    }
    // The master stays open so that the path keeps working for the next OPEN.
    void detach() override {}
    int data_fd() override { return master_; }

    int watch_fd(int& timeout_ms) override
    {
        if (peer_present()) {
            peer_seen_ = true;
            return master_;
        }
        // Nobody holds the other side: it reads as hung up at once, so look again shortly.
        if (peer_seen_)
            hang_up();
        // Bounds the wait, so a program that opens the slave is noticed within about 10 ms.
        timeout_ms = 10;
        return -1;
    }

    bool on_ready(short) override
    {
        uint8_t buffer[512];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            ModemLines lines{true, true, true};
            for (ssize_t i = 0; i < n; ++i)
                deliver(buffer[i], LineCondition::Good, lines);
            notify();
        }
        // A failed read does not end the thread: when the peer has left, the next watch_fd finds
        // that out and the thread goes on looking for a new one.
        return true;
    }

private:
    // A zero timeout makes this a test that does not block; the master shows POLLHUP while no
    // program has the slave open.
    bool peer_present()
    {
        pollfd p{master_, POLLIN, 0};
        return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
    }

    int master_ = -1;
    std::string path_;
    bool peer_seen_ = false;
};

// Both TCP lines: a connected socket, received until the other end closes it.
class SocketLine : public FdLine {
public:
    ModemLines modem_lines() override
    {
        // Both tests are needed, because the descriptor stays set after a hang-up until detach
        // closes it.
        bool up = connection_.load(std::memory_order_acquire) >= 0 && !hung_up();
        return {up, up, up};
    }

protected:
    int data_fd() override { return connection_.load(std::memory_order_acquire); }

    ssize_t write_bytes(int fd, const uint8_t* data, size_t length) override
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error that send reports, where
        // SIGPIPE would by default end the process.
        return ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    bool read_connection()
    {
        // Relaxed is enough: the value was stored by this same thread or before it was started.
        int fd = connection_.load(std::memory_order_relaxed);
        uint8_t buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // recv returns 0 when the peer has closed its side in good order; a reset arrives as an
        // error and is treated alike.
        if (n <= 0) {
            hang_up();
            return false;
        }
        ModemLines lines{true, true, true};
        for (ssize_t i = 0; i < n; ++i)
            deliver(buffer[i], LineCondition::Good, lines);
        notify();
        return true;
    }

    void close_connection()
    {
        // Swapping in -1 takes the descriptor out first, so a second call finds nothing to close.
        int fd = connection_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    // Atomic because a listening line's receive thread sets it while the interpreter's thread
    // reads it for send and the modem lines.
    std::atomic<int> connection_{-1};
};

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:5000" gives "::1" and "5000". An
// empty host or port is refused.
bool split_host_port(const std::string& text, std::string& host, std::string& port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty() && !port.empty();
}

class TcpLine final : public SocketLine {
public:
    TcpLine(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
    ~TcpLine() override { close(0); }

protected:
    // Tries the addresses the name resolves to in turn until one connects. It blocks the
    // interpreter, for up to 5 seconds for an address that does not answer, besides the name
    // lookup.
    LineStatus attach(const LineSettings&) override
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found) != 0)
            return LineStatus::Unavailable;
        int fd = -1;
        for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
            // Non-blocking so that connect returns with EINPROGRESS at once and the wait below can
            // be limited.
            fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0)
                continue;
            bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
            if (!connected && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t size = sizeof error;
                // A socket turns writable when the connection fails as well, so SO_ERROR has to
                // tell success from refusal.
                connected = poll(&p, 1, 5000) == 1 &&
                            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
            if (!connected) {
                ::close(fd);
                // Back to -1, which lets the loop go on to the next address.
                fd = -1;
            }
        }
        freeaddrinfo(found);
        if (fd < 0)
            return LineStatus::Unavailable;
        int one = 1;
        // Without this, single typed bytes could be held back to be sent together.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connection_.store(fd, std::memory_order_release);
        return LineStatus::Ok;
    }
    void detach() override { close_connection(); }
    int watch_fd(int&) override { return connection_.load(std::memory_order_relaxed); }
    bool on_ready(short) override { return read_connection(); }

private:
    std::string host_;
    std::string port_;
};

class ListenLine final : public SocketLine {
public:
    ~ListenLine() override
    {
        close(0);
        if (listener_ >= 0)
            ::close(listener_);
    }

    // Binds the first address that works and keeps listening for the life of the object. Peers
    // that connect before an OPEN wait in the backlog.
    bool create(const std::string& host, const std::string& port, std::string& where,
                std::string& error)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
            error = "cannot listen on '" + host + ":" + port + "'";
            return false;
        }
        for (addrinfo* a = found; a != nullptr && listener_ < 0; a = a->ai_next) {
            listener_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (listener_ < 0)
                continue;
            int one = 1;
            // Lets a restarted program bind the port while connections of the previous run still
            // linger.
            setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (bind(listener_, a->ai_addr, a->ai_addrlen) != 0 || listen(listener_, 4) != 0) {
                ::close(listener_);
                listener_ = -1;
            }
        }
        freeaddrinfo(found);
        if (listener_ < 0) {
            error = "cannot listen on " + host + ":" + port;
            return false;
        }
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        char name[NI_MAXHOST];
        char service[NI_MAXSERV];
        // Asks the socket for its address, so that with port 0 the port the system chose is
        // reported. If this fails, where is left as it was and the line still works.
        if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&address), size, name, sizeof name, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0)
            where = std::string(name) + ":" + service;
        return true;
    }

protected:
    // A peer that connected before the OPEN is taken at once; later ones by the thread.
    LineStatus attach(const LineSettings&) override
    {
        // Having no peer yet is no failure: the OPEN succeeds and the thread waits on the
        // listener.
        take_connection();
        return LineStatus::Ok;
    }
    void detach() override { close_connection(); }

    int watch_fd(int&) override
    {
        int fd = connection_.load(std::memory_order_relaxed);
        // While a connection exists the listener is not watched, so a second caller waits in the
        // backlog. After a hang-up the thread ends, and the next peer is taken by the next OPEN.
        return fd >= 0 ? fd : listener_;
    }

    bool on_ready(short) override
    {
        if (connection_.load(std::memory_order_relaxed) >= 0)
            return read_connection();
        // A connection changes the modem lines, so a waiter is woken though no byte came. If the
        // peer has gone before the accept, the thread simply keeps waiting.
        if (take_connection())
            notify();
        return true;
    }

private:
    // Called by attach before the thread starts and later by the thread itself, so two accepts do
    // not run at once.
    bool take_connection()
    {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return false;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connection_.store(fd, std::memory_order_release);
        return true;
    }

    int listener_ = -1;
};

} // namespace

// A pseudo-terminal or listener is made now, so its failure shows here. A device path or TCP
// address is only stored, and a wrong one shows as Unavailable at open.
std::unique_ptr<SerialLine> make_serial_line(const std::string& mapping, std::string& description,
                                             std::string& error)
{
    description.clear();
    if (mapping == "pty") {
        auto line = std::make_unique<PtyLine>();
        if (!line->create(description, error))
            return nullptr;
        return line;
    }
    std::string host;
    std::string port;
    if (mapping.rfind("tcp:", 0) == 0) {
        if (!split_host_port(mapping.substr(4), host, port)) {
            error = "expected tcp:HOST:PORT, got '" + mapping + "'";
            return nullptr;
        }
        return std::make_unique<TcpLine>(host, port);
    }
    if (mapping.rfind("listen:", 0) == 0) {
        std::string rest = mapping.substr(7);
        if (rest.find(':') == std::string::npos) {
            // "listen:5000" has no host and stays on the loopback address, out of reach of other
            // machines.
            host = "127.0.0.1";
            port = rest;
        } else if (!split_host_port(rest, host, port)) {
            error = "expected listen:PORT or listen:HOST:PORT, got '" + mapping + "'";
            return nullptr;
        }
        // Catches "listen:" with nothing after it; split_host_port has already refused an empty
        // port in the longer form.
        if (port.empty()) {
            error = "expected listen:PORT or listen:HOST:PORT, got '" + mapping + "'";
            return nullptr;
        }
        auto line = std::make_unique<ListenLine>();
        std::string where;
        if (!line->create(host, port, where, error))
            return nullptr;
        description = "listening on " + where;
        return line;
    }
    if (mapping.empty()) {
        error = "a serial port needs a device path, pty, tcp:HOST:PORT or listen:PORT";
        return nullptr;
    }
    // Whatever matched no form above is taken as a path, so a misspelt prefix ends up here too.
    return std::make_unique<DeviceLine>(mapping);
}

} // namespace dravelin
