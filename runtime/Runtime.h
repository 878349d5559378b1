// The portable run-time: the only layer that knows the operating system.
//
// Unless a function says otherwise it may be called from any thread, returns 0 on success and -1 on failure, and leaves
// the reason for ZRT_GetSystemLastError. Time-outs are milliseconds; ZRT_INFINITE means no limit.
#pragma once

#include "runtime/Address.h"
#include "runtime/AsyncIO.h"
#include "runtime/Base.h"
#include "runtime/Clock.h"
#include "runtime/File.h"
#include "runtime/JoiningThread.h"
#include "runtime/Module.h"
#include "runtime/Network.h"
#include "runtime/OwnedFile.h"
#include "runtime/OwnedSocket.h"
#include "runtime/RuntimeMutex.h"
#include "runtime/Socket.h"
#include "runtime/Strings.h"
#include "runtime/Sync.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"
