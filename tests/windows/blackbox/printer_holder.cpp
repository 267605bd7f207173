// Keeps a queue of the machine's driver in the Wine prefix's spooler for as long as its standard
// input stays open, so that the program walked finds a machine. The walk's script holds the other
// end: when the script ends, in whatever way, the input closes and the queue goes.
//
//   printer-holder NAME PORT    prints "installed" once the spooler has taken the queue
#include <cstdio>

#include "tests/windows/transport/test_printer.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: printer-holder NAME PORT\n", stderr);
        return 2;
    }
    const CTestPrinter printer(argv[1], argv[2]);
    if (!printer.IsInstalled()) {
        std::puts("the spooler did not take the queue");
        return 1;
    }
    std::puts("installed");
    std::fflush(stdout);
    char ignored[256];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    return 0;
}
