// The fingerprints of the build machine's C library (Debian's glibc, as the Linux program runs on
// it), one "name value" line each, for the Windows build's tests to compare with glibc-numerics.dll:
// kovrel-numerics-reference FILE
#include <cstdio>
#include <fstream>
#include <iostream>

#include "numerics_fingerprints.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kovrel-numerics-reference FILE\n";
        return 2;
    }
    numerics_fingerprint prints[NUMERICS_FINGERPRINT_COUNT];
    numerics_fingerprints(prints);
    std::ofstream out(argv[1]);
    for (const auto& print : prints) {
        char value[32];
        std::snprintf(value, sizeof value, "%016llx", print.value);
        out << print.name << " " << value << "\n";
    }
    if (!out.flush()) {
        std::cerr << "kovrel-numerics-reference: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
