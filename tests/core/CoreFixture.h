#pragma once

#include <gtest/gtest.h>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/support/Environment.h"

namespace Testing {

// Keeps the core running, and able to find this machine's libraries, for a scope.
class RunningCore {
public:
    RunningCore()
    {
        Ostrel::CoreBase_SetDllPath(Ostrel::BASE_DLL_LIBEAY, CryptoLibrary().c_str());
        Ostrel::CoreBase_SetDllPath(Ostrel::BASE_DLL_SSLEASY, SslLibrary().c_str());
        Ostrel::CoreBase_SetDllPath(Ostrel::BASE_DLL_ZLIB, ZlibLibrary().c_str());
        EXPECT_TRUE(Ostrel::CoreBase_Init());
    }
    RunningCore(const RunningCore&) = delete;
    RunningCore& operator=(const RunningCore&) = delete;
    ~RunningCore() { Ostrel::CoreBase_Fini(); }
};

// The core starts before the members of a derived fixture are made and finishes after they are gone.
class CoreFixture : public ::testing::Test {
protected:
    static Ostrel::CCoreGlobalCtrlBase& Core() { return *Ostrel::GetCoreGlobalCtrl(); }
    static DWORD LastError() { return Ostrel::CoreBase_GetLastError(); }

private:
    RunningCore m_core;
};

}  // namespace Testing
