#pragma once
// The machine's own IPv4 addresses.
#include <cstdint>
#include <vector>

// Every IPv4 address of every interface, network byte order, in the order
// the system lists them: 0 or the errno of the failed query.
int LocalIPv4Addresses(std::vector<uint32_t>* addresses);
