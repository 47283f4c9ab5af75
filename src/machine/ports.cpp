/*
 * Ranges sit in one unsorted vector that registrations add to and remove from, and reads and
 * writes both find their device by searching it in order.
 */
#include "machine/ports.h"

#include <algorithm>

namespace dravelin {

PortRegistration::PortRegistration(PortTable& table, uint16_t first, uint16_t last,
                                   PortDevice& device)
    : table_(table)
{
    if (first > last)
        return;
    // Both ends are inclusive, so two ranges clash when each starts no later than the other ends:
    // 0x42-0x43 against 0x43-0x50 is refused.
    for (const PortTable::Range& r : table.ranges_)
        if (first <= r.last && r.first <= last)
            return;
    table.ranges_.push_back({first, last, &device, this});
    active_ = true;
}

PortRegistration::~PortRegistration()
{
    // A refused registration left no entry under its address, so nothing is removed for it.
    auto& ranges = table_.ranges_;
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [this](const PortTable::Range& r) { return r.owner == this; }),
                 ranges.end());
}

PortDevice* PortTable::owner_of(uint16_t port) const
{
    for (const Range& r : ranges_)
        if (port >= r.first && port <= r.last)
            return r.device;
    return nullptr;
}

uint8_t PortTable::read(uint16_t port)
{
    PortDevice* device = owner_of(port);
    return device != nullptr ? device->read_port(port) : 0xFF;
}

void PortTable::write(uint16_t port, uint8_t value)
{
    if (PortDevice* device = owner_of(port))
        device->write_port(port, value);
}

} // namespace dravelin
