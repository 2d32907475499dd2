#pragma once

// What the tests that play a hostile or careless client need below the HTTP client: a bare
// socket to the server, sending on it, the descriptors to hold many, and the server's
// memory as the kernel counts it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/robustness/client.h"

namespace ferlavo::robustness {

// A connected blocking socket to 127.0.0.1:port, -1 when it cannot connect. A send or a
// receive gives up after `timeout_s` seconds; 0 waits for as long as it takes.
int Dial(int timeout_s, uint16_t port = kPort);

// Sends all of `data`; false when the socket fails or the server has closed it.
bool SendAll(int fd, std::string_view data);

// Raises this process's descriptor limit to its hard limit, for tests that hold many
// sockets at once.
void RaiseDescriptorLimit();

// Whether this process may hold `n` descriptors.
bool MayOpen(size_t n);

// A field of /proc/<pid>/status in its unit (kB for memory, "VmHWM:" say), -1 when absent.
long ProcStatus(pid_t pid, const std::string& key);

}  // namespace ferlavo::robustness
