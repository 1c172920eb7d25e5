// The Windows build computes with glibc's maths functions and sort (glibc-numerics.dll, built from
// Debian's glibc source): their fingerprints must be those of Debian's own glibc on the build
// machine, taken by kovrel-numerics-reference (linux-reference/). The build machine and the test
// run on the same processor, so both sides pick the same variants (plain, FMA or FMA4).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics_fingerprints.h"

#ifndef KOVREL_TEST_PAGES_DIR
#error "KOVREL_TEST_PAGES_DIR names the folder of the build machine's answers"
#endif

extern "C" int glibc_numerics_variant(void);

namespace {

std::map<std::string, std::string> linux_fingerprints() {
    std::map<std::string, std::string> prints;
    std::ifstream in(std::filesystem::path(KOVREL_TEST_PAGES_DIR) / "numerics.linux.txt");
    std::string name, value;
    while (in >> name >> value)
        prints[name] = value;
    return prints;
}

TEST(GlibcNumerics, MathsAndSortComputeAsDebiansGlibc) {
    const auto expected = linux_fingerprints();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(NUMERICS_FINGERPRINT_COUNT))
        << "numerics.linux.txt is missing or incomplete";
    numerics_fingerprint prints[NUMERICS_FINGERPRINT_COUNT];
    numerics_fingerprints(prints);
    std::vector<std::string> different;
    for (const auto& print : prints) {
        char value[32];
        std::snprintf(value, sizeof value, "%016llx", print.value);
        const auto found = expected.find(print.name);
        if (found == expected.end() || found->second != value)
            different.emplace_back(print.name);
    }
    std::ostringstream names;
    for (const auto& name : different)
        names << " " << name;
    EXPECT_TRUE(different.empty()) << "computed otherwise than by Debian's glibc:" << names.str()
                                   << " (variant " << glibc_numerics_variant() << ")";
}

// The engine sorts its lists with qsort and relies on nothing more; glibc's keeps records with
// equal keys in their order (while it can have its buffer), msvcrt's does not. Checked on its own,
// at the sizes the engine sorts.
TEST(GlibcNumerics, QsortKeepsEqualKeysInTheirOrder) {
    struct Record {
        int key;
        int index;
    };
    for (const int count : {2, 7, 50, 127, 128, 1000, 5000}) {
        std::vector<Record> records;
        for (int i = 0; i < count; ++i)
            records.push_back({(i * 7919) % 3, i});
        std::qsort(records.data(), records.size(), sizeof(Record), [](const void* a, const void* b) {
            return static_cast<const Record*>(a)->key - static_cast<const Record*>(b)->key;
        });
        for (std::size_t i = 1; i < records.size(); ++i) {
            const Record& before = records[i - 1];
            const Record& after = records[i];
            ASSERT_TRUE(before.key < after.key ||
                        (before.key == after.key && before.index < after.index))
                << count << " records: " << before.index << " (key " << before.key
                << ") before " << after.index << " (key " << after.key << ")";
        }
    }
}

}  // namespace
