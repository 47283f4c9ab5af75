#pragma once
// The processor's I/O ports as INP, OUT and WAIT reach them.
//
// A device that owns ports registers a handler for its range; a read of a port nobody owns
// gives 0xFF (an open bus) and a write to it is ignored. Registrations are RAII objects:
// the range is given up when the registration goes, so a device can never be called after
// it is gone. Ranges must not overlap; a later registration of a port already owned is
// refused (the registration stays inactive).

#include <cstdint>
#include <vector>

namespace dravelin {

class PortDevice {
public:
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;

protected:
    ~PortDevice() = default;
};

class PortTable;

// Ownership of ports first..last for a device while the object lives.
class PortRegistration {
public:
    PortRegistration(PortTable& table, uint16_t first, uint16_t last, PortDevice& device);
    ~PortRegistration();
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;

    // False when the range overlapped one already owned.
    bool active() const { return active_; }

private:
    PortTable& table_;
    bool active_ = false;
};

class PortTable {
public:
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

private:
    friend class PortRegistration;
    struct Range {
        uint16_t first;
        uint16_t last;
        PortDevice* device;
        const PortRegistration* owner;
    };
    PortDevice* owner_of(uint16_t port) const;
    std::vector<Range> ranges_;
};

} // namespace dravelin
