// What the calls of the core cost that lie on every request's path.
#include <cstdio>

#include "src/Base/Utils/MemberGuard.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/support/Environment.h"

using namespace Ostrel;

namespace {

struct Member : CMemberBase {
    BOOL Start(void*) override { return TRUE; }
};

struct Table : CMemberMgrBase {
    Table() : CMemberMgrBase(6000) { CreateMemoryPool({sizeof(Member), 16}); }
    CMemberBase* NewMemoryObject(void*) override { return new (GetMemoryPoolIndex()) Member; }
};

template <typename Action>
void Measure(const char* pName, int iRounds, Action action)
{
    const double start = Testing::ProcessorSeconds();
    for (int i = 0; i < iRounds; ++i) {
        action();
    }
    std::printf("%-34s %7.1f ns\n", pName, (Testing::ProcessorSeconds() - start) * 1e9 / iRounds);
}

void MeasureCalls()
{
    Table table;
    for (int i = 0; i < 5000; ++i) {
        table.AllocIndex2(nullptr, nullptr);
    }
    Measure("set and get the last error", 20000000, [] { CoreBase_SetLastError(CoreBase_GetLastError() + 1); });
    Measure("look a member up to read", 10000000, [&] { CMemberGuard<Member>(table, 7, MemberLock::kRead); });
    Measure("look a member up to write", 10000000, [&] { CMemberGuard<Member>(table, 7, MemberLock::kWrite); });
    Measure("allocate and free, 5000 in use", 200000,
            [&] { table.FreeIndex(table.AllocIndex2(nullptr, nullptr), TRUE); });
}

}  // namespace

int main()
{
    if (!CoreBase_Init()) {
        return 1;
    }
    MeasureCalls();
    CoreBase_Fini();
}
