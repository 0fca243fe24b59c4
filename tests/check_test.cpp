#include "child_process.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

// The checking build against small buggy programs, one a bug kind
// (tests/check/driver.c and its abi_PROCESSOR.S): each is caught with the
// finding it should give and the caller it names, or, for a crash, with the
// explanation, and the program dies of the same signal.
namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The bug kinds that need assembly, by target: where the ABI leaves the
// upper half of a 32-bit result open, and where there are flags.
const std::map<std::string, std::set<std::string>> abi_kinds = {
    {"x86_64", {"caller_saved", "upper_half", "flags", "misaligned_stack"}},
    {"aarch64", {"caller_saved", "upper_half", "flags", "misaligned_stack"}},
    {"i686", {"caller_saved", "flags", "misaligned_stack"}},
    {"arm", {"caller_saved", "flags", "misaligned_stack"}},
    {"riscv64", {"caller_saved", "misaligned_stack"}},
    {"s390x", {"caller_saved", "flags", "misaligned_stack"}},
    {"ppc64le", {"caller_saved", "flags", "misaligned_stack"}},
    {"powerpc", {"caller_saved", "flags", "misaligned_stack"}},
    {"mips", {"caller_saved", "misaligned_stack"}},
    {"mipsel", {"caller_saved", "misaligned_stack"}},
    {"mips64el", {"caller_saved", "misaligned_stack"}},
};

const std::string address = "0x[0-9a-f]+";
std::string called_from(const std::string &function)
{
    return ", called from " + address + " \\(" + function + "\\+" + address + "\\)$";
}
const std::string report = "TOTAL: 0H-0M-0S-0us";
// s390x reports the page of a fault on data, not the byte.
std::string fault_at(const std::string &byte)
{
    return std::string(TARGET_PROCESSOR) == "s390x" ? "0x0" : byte;
}
const int crashed = 128 + 11;
// 1802201963 is 0x6b6b6b6b, the poison.
const std::string poison = "1802201963";

struct Row {
    std::string kind, input, out;
    std::vector<std::string> err; // each matches a line, in order; all of them unless the program crashed
    int status;
};

const Row rows[] = {
    {"caller_saved", "", "A" + poison + "\n", {report}, 0},
    {"upper_half", "5", poison + "\n", {report}, 0},
    {"flags", "", "A0\n", {report}, 0},
    {"misaligned_stack", "", "9\n",
     {"kelolib-check: putint: the stack pointer " + address + " is not a multiple of (16|8|4) at the call"
          + called_from("bug_misaligned_stack"),
      report},
     0},
    {"unreadable_array", "", "1\n",
     {"kelolib-check: putarray: 1000 ints at 0x0 cannot be read" + called_from("unreadable_array"), report}, 0},
    // The library defines a count below zero (the count and no element), so
    // a correct program may pass one: no finding.
    {"negative_count", "", "-3:\n2\n", {report}, 0},
    {"unreadable_format", "", "3\n",
     {"kelolib-check: putf: the format at 0x10 cannot be read" + called_from("unreadable_format"), report}, 0},
    {"fault_in_program", "", "",
     {"kelolib-check: SIGSEGV \\(no memory at the address\\) at address " + fault_at("0x8") + "$",
      "kelolib-check: pc " + address + " \\(fault_in_program\\+" + address + "\\), sp " + address + "$",
      "kelolib-check: registers: .*=" + address, "kelolib-check: return addresses on the stack: .*"},
     crashed},
    {"fault_in_argument", "3 1 2 3", "",
     {"kelolib-check: SIGSEGV \\(no memory at the address\\) at address 0x0, in getarray" + called_from("fault_in_argument"),
      "kelolib-check: pc " + address + ".*, sp " + address},
     crashed},
    {"wild_jump", "", "",
     // An instruction fetch's address is the pc's, but qemu-user gives 0 for it on powerpc.
     {"kelolib-check: SIGSEGV \\(no memory at the address\\) at address " + address + "$",
      "kelolib-check: pc 0x10, sp " + address + "$"},
     crashed},
    {"runaway_recursion", "", "",
     // The guard page below the stack: unmapped natively, inaccessible under qemu-user.
     {"kelolib-check: SIGSEGV \\(.*\\) at address " + address + "$", "kelolib-check: stack overflow: .*",
      "kelolib-check: pc " + address + " \\(runaway_recursion\\+" + address + "\\), sp " + address + "$"},
     crashed},
};

} // namespace

TEST(Check, EveryAbiBugKindHasItsProgram)
{
    Launch launch;
    launch.argv = {child_program("check_driver")};
    Outcome listed = run_child(launch);
    ASSERT_EQ(0, listed.status);
    std::set<std::string> kinds;
    for (const std::string &kind : lines_of(listed.out))
        kinds.insert(kind);
    auto expected = abi_kinds.find(TARGET_PROCESSOR);
    if (expected == abi_kinds.end())
        GTEST_SKIP() << "no wrappers in assembly for " TARGET_PROCESSOR;
    for (const std::string &kind : expected->second)
        EXPECT_TRUE(kinds.count(kind)) << "tests/check/abi_" TARGET_PROCESSOR ".S has no bug_" << kind;
}

TEST(Check, EachBugIsCaughtWithItsCaller)
{
    Launch list;
    list.argv = {child_program("check_driver")};
    std::set<std::string> kinds;
    for (const std::string &kind : lines_of(run_child(list).out))
        kinds.insert(kind);
    for (const Row &row : rows) {
        if (!kinds.count(row.kind))
            continue;
        // Built with the sanitizers, the library's own code reports the
        // null array itself, before it would fault; and a stack overflow is
        // AddressSanitizer's to report, whose handler may come first.
        if (SANITIZED && (row.kind == "fault_in_argument" || row.kind == "runaway_recursion"))
            continue;
        SCOPED_TRACE(row.kind);
        Launch launch;
        launch.argv = {child_program("check_driver"), row.kind};
        launch.input = row.input;
        Outcome actual = run_child(launch);
        EXPECT_EQ(row.out, actual.out);
        EXPECT_EQ(row.status, actual.status);
        std::vector<std::string> lines = lines_of(actual.err);
        size_t at = 0;
        for (const std::string &pattern : row.err) {
            std::regex wanted(pattern);
            while (at < lines.size() && !std::regex_search(lines[at], wanted))
                ++at;
            EXPECT_LT(at, lines.size()) << "no line matches " << pattern << " in\n" << actual.err;
            ++at;
        }
        if (row.status == 0) {
            EXPECT_EQ(row.err.size(), lines.size()) << actual.err;
        }
    }
}
