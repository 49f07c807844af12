#pragma once
// The machine's own addresses.
#include <vector>

#include "Endpoint.h"

// Every address of every interface, IPv4 and IPv6, port 0, in the order the
// system lists them; a link-local IPv6 one has its interface as its scope.
// 0 or the errno of the failed query.
int InterfaceAddresses(std::vector<Endpoint>* addresses);
