// The fault campaign runs as one program, so that its table gathers every case: printed when the
// cases have run and written to fault-table.md beside the program.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "tests/faults/fault_table.h"

namespace {

class FaultTableReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const CFaultTable& table = CFaultTable::Campaign();
        table.Print(std::cout);
        std::ofstream file("fault-table.md");
        table.Print(file);
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FaultTableReport);
    return RUN_ALL_TESTS();
}
