// SPDX-License-Identifier: GPL-2.0-or-later
// A fake of ppdev_sys.cpp: no device is touched. Every call is logged, one
// line each ("open /dev/parport0", "PPCLAIM", "PPWCONTROL 0D",
// "PPDATADIR 1", "PPRDATA", "PPRELEASE", "close"; a failed call gets
// " fails <errno>"). The program built on it reads its settings from
// CHIPBURN_FAKE_PP ("nodes=01 open=13 lock=11:1234 claim=16 fail=PPWCONTROL:8:5
// file=/dev/lp9:3 file=/dev/parport0:x", see setup()) and appends its log to the file named by CHIPBURN_FAKE_PP_LOG.
#ifndef CHIPBURN_FAKE_PPDEV_H
#define CHIPBURN_FAKE_PPDEV_H

#include <map>
#include <string>
#include <vector>

namespace fakepp {

struct settings {
    std::string nodes = "01"; // which /dev/parportN exist (ppdev nodes N)
    // Other files by path: the port number of a ppdev node, or -1 for a
    // file of another kind (a regular file, a FIFO, /dev/null).
    std::map<std::string, int> files;
    int swapped = 0;          // what was opened is no longer what was looked at
    int open_err = 0;         // errno of an open of an existing node
    int lock_err = 0;         // errno of flock
    long holder = 0;          // the lock's holder that /proc/locks names
    int claim_err = 0;        // errno of PPCLAIM
    int claim_sig = 0;        // the stop signal that ends the claim's wait
    std::string fail_req;     // this request fails ...
    int fail_from = 0;        // ... from its call number fail_from (0 first)
    int fail_count = -1;      // ... this many times, -1 for ever
    int fail_err = 0;         // ... with this errno
    int release_err = 0;      // errno of PPRELEASE
    unsigned char rdata = 0xFF; // what PPRDATA gives
    // /proc texts by path; a path not here does not exist.
    std::map<std::string, std::string> proc = {
        { "/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n" },
        { "/proc/sys/dev/parport/parport1/base-addr", "632\t1656\n" },
    };
};

extern settings set;
extern std::vector<std::string> log;

// Default settings, empty log, no call counted.
void reset();
// Reads "key=value ..." into set: nodes=, open=, lock=ERRNO[:HOLDER],
// claim=ERRNO[:SIGNAL], release=, fail=REQ:FROM[:ERRNO[:COUNT]],
// file=PATH:N (a ppdev node of port N) or file=PATH:x (another kind of
// file), noproc=N (the kernel has no parport N). False on an unknown key.
bool setup(const std::string &text);

} // namespace fakepp

#endif
