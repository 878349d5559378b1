#pragma once

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/Base/Transmit/Mqtt/MqttInterface.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/Base/Utils/Text.h"
#include "tests/core/CoreFixture.h"
#include "tests/mqtt/Device.h"

namespace Testing {

using namespace Ostrel;
using Types = std::vector<DWORD>;

struct Event {
    DWORD type = 0;
    int handle = -1;
    std::string data;
    std::string deviceID;
    std::string serial;
    SERVER_LINK_MSG msg = {};
};

inline void Reply(SERVER_LINK_MSG& msg, BYTE command, const std::string& data)
{
    msg.struReply.byReplyCmd = command;
    msg.struReply.dwReplyLen =
        static_cast<DWORD>(data.copy(reinterpret_cast<char*>(msg.struReply.byReplyBuf), data.size()));
}

// Whoever creates an MQTT server link. It records the events, and knows the share key of "dev1" only.
class Owner {
public:
    using Handler = std::function<void(SERVER_LINK_MSG&)>;

    explicit Owner(const std::function<void(SERVER_LINK_COND&)>& adjust = {})
    {
        On(QUARN50_AUTH, [](SERVER_LINK_MSG& msg) {
            if (FieldText(msg.szDeviceID) == "dev1") {
                Reply(msg, MQTT_SET_SHARE_KEY, kShareKey);
            }
        });
        SERVER_LINK_COND cond = {};
        cond.szIP = kLoopback;
        cond.wPort = port;
        cond.byProType = ENUM_TRANSPORT_MQTT;
        cond.fnCB = CallBack;
        cond.pUserData = this;
        if (adjust) {
            adjust(cond);
        }
        link = Interim_CreateServerLink(&cond);
    }
    ~Owner() { Destroy(); }

    BOOL Destroy() const { return Interim_DestroyServerLink(link); }

    void On(DWORD type, Handler handler)
    {
        const std::lock_guard lock(m_mutex);
        m_handlers[type] = std::move(handler);
    }
    void ReplyTo(DWORD type, BYTE command, const std::string& data)
    {
        On(type, [=](SERVER_LINK_MSG& msg) { Reply(msg, command, data); });
    }

    Event Next() { return events.Pop().value_or(Event{}); }
    Event Expect(DWORD type)
    {
        const Event event = Next();
        EXPECT_EQ(event.type, type);
        return event;
    }
    Event SkipTo(DWORD type, Types* pSkipped = nullptr)
    {
        Event event = Next();
        for (; event.type != type && event.type != 0; event = Next()) {
            if (pSkipped) {
                pSkipped->push_back(event.type);
            }
        }
        EXPECT_EQ(event.type, type);
        return event;
    }

    // Connects a device without an authentication and gives its handle. The session key is kSessionKey.
    int Admit(const Device& device, const Packet& connect = Connect())
    {
        EXPECT_EQ(device.Ask(connect), kConnAck);
        const int handle = Expect(MQTT_CONNECT).handle;
        EXPECT_EQ(Set(handle, MQTT_SET_SESSION_KEY, kSessionKey), 0);
        return handle;
    }

    int Send(int handle, BYTE type, std::string_view data, BYTE naked = 0) const
    {
        SERVER_LINK_SEND send = {};
        send.iSessionHandle = handle;
        send.byMqttMsgType = type;
        send.byNaked = naked;
        send.pData = reinterpret_cast<const BYTE*>(data.data());
        send.dwDataLen = static_cast<DWORD>(data.size());
        return Interim_ServerLinkSendData(link, &send);
    }
    int Set(int handle, DWORD command, std::string data) const
    {
        return Interim_SetInfo(link, handle, command, data.data(), static_cast<DWORD>(data.size()));
    }

    // Expects the session to end with these reports, then one error, and to have sent the device just these bytes.
    void ExpectRefusal(Device& device, const std::string& reply, const Types& reports = {}, DWORD status = kErrBadData)
    {
        Types before;
        const Event error = SkipTo(QUARN50_ERROR, &before);
        EXPECT_EQ(before, reports);
        EXPECT_EQ(error.msg.dwStatus, status);
        device.socket.ShutdownSend();
        EXPECT_TRUE(Interim_MqttServerClose(error.handle));
        EXPECT_EQ(ToHex(device.socket.ReceiveToEnd()), ToHex(reply));
        EXPECT_EQ(events.Size(), 0u);
    }

    const uint16_t port = FreePort();
    std::atomic<int> link{-1};
    Mailbox<Event> events;

private:
    static BOOL CallBack(void* pThis, SERVER_LINK_MSG* pMsg)
    {
        Owner& owner = *static_cast<Owner*>(pThis);
        std::unique_lock lock(owner.m_mutex);
        const Handler handler = owner.m_handlers[pMsg->byMqttMsgType];
        lock.unlock();
        owner.events.Push({pMsg->byMqttMsgType, pMsg->iAcceptHandle, std::string(AsBytes(pMsg->pData, pMsg->dwDataLen)),
                           std::string(FieldText(pMsg->szDeviceID)),
                           std::string(FieldText(reinterpret_cast<char*>(pMsg->byHead), sizeof(pMsg->byHead))), *pMsg});
        if (handler) {
            handler(*pMsg);
        }
        return TRUE;
    }

    std::mutex m_mutex;
    std::map<DWORD, Handler> m_handlers;
};

class MqttFixture : public CoreFixture {
protected:
    void SetUp() override { ASSERT_GE(owner.link, 0); }

    Owner owner;
};

}  // namespace Testing
