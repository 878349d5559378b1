/*
 * Provides the owner's side of a secure server link for the tests. The link's callback copies each
 * message, sets its keep and destroy answers by the text, runs the test's hook and then queues the
 * copy. The test takes copies out with Next or Hear and can answer the sender by passing one to
 * Send, which uses the handle, address and port stored in it.
 */
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "src/Base/Transmit/Secure/SecureServerLinkMgr.h"
#include "tests/links/LinkFixture.h"
#include "tests/rudp/SecureDevice.h"

namespace Testing {

// The owner of a server link of transport code 9. It asks to keep a peer that says "keep", and to destroy one that says
// "destroy".
class SecureHost {
public:
    // The defaults are what Next returns when nothing arrives in time, so a failed comparison
    // shows that cause.
    struct Message {
        std::string bytes = "(nothing came)";
        int handle = -2;
        std::string token = {};
        std::string address = {};
        uint16_t port = 0;
    };

    // The hook runs inside the callback.
    explicit SecureHost(const char* address = kLoopback, std::function<void(const Message&)> hook = {})
        : m_hook(std::move(hook)), link([this](Ostrel::SERVER_LINK_MSG& msg) { return Take(msg); }, Cond(address))
    {}

    static Ostrel::SERVER_LINK_COND Cond(const char* address)
    {
        Ostrel::SERVER_LINK_COND cond = {};
        cond.szIP = address;
        cond.byProType = Ostrel::ENUM_TRANSPORT_KRUDP;
        return cond;
    }

    Message Next() { return m_messages.Pop().value_or(Message{}); }
    size_t Waiting() const { return m_messages.Size(); }

    // What arrives when the device sends a command with that body.
    Message Hear(SecureDevice& device, const std::string& body)
    {
        device.Write(device.Pack({body}));
        Message message = Next();
        // The callback has to see the body in clear and without padding, whether or not the device
        // has a key. A mismatch fails the test, but the message is still returned.
        EXPECT_EQ(message.bytes, body);
        return message;
    }

    // Returns what the link returns: the number of bytes sent, or -1.
    int Send(const Message& to, const SecureDevice::Command& c, bool naked = false) const
    {
        Ostrel::SERVER_LINK_SEND send = {};
        send.pPeerIP = to.address.c_str();
        send.wPeerPort = to.port;
        send.iSessionHandle = to.handle;
        send.dwCommand = c.command;
        send.dwSequence = c.sequence;
        send.dwHeadWord = c.word;
        send.byFlags[0] = c.flag1;
        send.byFlags[1] = c.flag2;
        send.byNaked = naked;
        send.pData = BytesOf(c.body);
        send.dwDataLen = static_cast<DWORD>(c.body.size());
        return Ostrel::Interim_ServerLinkSendData(m_handle, &send);
    }

private:
    BOOL Take(Ostrel::SERVER_LINK_MSG& msg)
    {
        EXPECT_EQ(std::tuple(msg.dwMsgType, msg.dwDataKind, msg.iStreamHandle), std::tuple(0u, 1u, -1));
        const Message message{{msg.pData, msg.pData + msg.dwDataLen},
                              msg.iAcceptHandle,
                              {std::begin(msg.byHead), std::end(msg.byHead)},
                              msg.szPeerIP,
                              msg.wPeerPort};
        // 100 stands for yes here, so a true value other than TRUE has to be accepted.
        msg.bKeep = message.bytes == "keep" ? 100 : 0;
        msg.bDestroy = message.bytes == "destroy";
        // Runs before the message is queued. Once Next returns a message, its hook has ended;
        // while a hook blocks, its message is not yet there.
        if (m_hook) {
            m_hook(message);
        }
        m_messages.Push(message);
        return TRUE;
    }

    const std::function<void(const Message&)> m_hook;
    Mailbox<Message> m_messages;

public:
    // Declared after the hook and the mailbox, which its callback uses: they exist before the link
    // starts and are destroyed after it. m_handle has to follow, as it is initialised from the
    // link.
    ServerLink link;

private:
    const std::atomic<int> m_handle{link.handle};  // for callbacks that send while the link is being destroyed
};

class SecureFixture : public CoreFixture {
protected:
    static DWORD SessionCount() { return Core().GetSecureLinkMgr()->GetCurrNum(); }
};

}  // namespace Testing
