// What a large multipart body costs the request parser, from its bytes to its parts, read as the signed dialects read
// them (the count, then the lenient parts, then the strict ones). Beside an ordinary form of 64 MiB stands a body of
// 64 MiB of dashes under a boundary of 71 dashes: the worst case for a search that compares bytes again after a
// partial match. The two should stay within a small multiple of each other. A third body is the worst that we know of
// for our own search: runs of dashes that all but make a delimiter, each broken by a byte and a line end.
// Usage: quarn-bench-multipart [MiB of body [ordinary|dashes|broken]]; with a form named, only that one is measured,
// once, for instruction counts under callgrind.
#include <cstdio>
#include <string>
#include <vector>

#include "http/Server/HTTPClientReqParse.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/support/Bytes.h"
#include "tests/support/Environment.h"

using namespace Pellam;
using namespace Ostrel;

namespace {

size_t g_bodySize = 64 << 20;
int g_rounds = 3;

std::string Request(const std::string& boundary, const std::string& body)
{
    return "POST /QelCStor/Picture/Write HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string OrdinaryForm(const std::string& boundary)
{
    const std::string head =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Picture\"; filename=\"a.jpg\"\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    return head + Testing::RandomBytes(g_bodySize - head.size() - tail.size()) + tail;
}

// Each run of dashes ends in a byte that the delimiter does not have there, then a line end; the body ends in the
// closing delimiter.
std::string BrokenDashes(const std::string& boundary)
{
    const std::string run = std::string(boundary.size() + 2, '-') + "x\n";
    const std::string closing = "--" + boundary + "--";
    std::string body;
    body.reserve(g_bodySize);
    while (body.size() + run.size() + closing.size() <= g_bodySize) {
        body += run;
    }
    return body + std::string(g_bodySize - body.size() - closing.size(), 'x') + closing;
}

struct Costs {
    double all = 1e9;    // seconds of processor, from the first byte to the last part
    double parts = 1e9;  // of that, the questions about the parts
    DWORD count = 0;
};

void ReadParts(const CHTTPClientReqParse& parser, Costs& costs)
{
    const double start = Testing::ProcessorSeconds();
    DWORD count = 0;
    if (parser.GetMimeCount(count) && count > 0) {
        std::vector<NET_PELLAM_MIME_INFO> parts(count);
        const auto size = static_cast<DWORD>(count * sizeof(parts[0]));
        if (!parser.GetMimeContent(parts.data(), size, CHTTPClientReqParse::MimeMode::Lenient)) {
            parser.GetMimeContent(parts.data(), size, CHTTPClientReqParse::MimeMode::Strict);
        }
    }
    costs.parts = std::min(costs.parts, Testing::ProcessorSeconds() - start);
    costs.count = count;
}

Costs Measure(const std::string& wire)
{
    Costs costs;
    for (int round = 0; round < g_rounds; ++round) {
        CHTTPClientReqParse parser;
        struct Context {
            CHTTPClientReqParse* pParser;
            Costs* pCosts;
        } context = {&parser, &costs};
        parser.SetCallBack(
            [](BYTE*, DWORD, DWORD dwStatus, void* pUser) {
                const auto& self = *static_cast<Context*>(pUser);
                if (dwStatus == ENUM_HTTP_MSG_MIME_REQUEST) {
                    ReadParts(*self.pParser, *self.pCosts);
                }
            },
            &context);
        const double start = Testing::ProcessorSeconds();
        parser.WriteData(wire);
        costs.all = std::min(costs.all, Testing::ProcessorSeconds() - start);
    }
    return costs;
}

void Print(const char* pName, const Costs& costs, const Costs& reference)
{
    std::printf("%-40s %8.1f ms in all (%5.2f x the ordinary form), %8.1f ms of it for %u parts\n", pName,
                costs.all * 1000, costs.all / reference.all, costs.parts * 1000, costs.count);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        g_bodySize = std::stoul(argv[1]) << 20;
    }
    const std::string only = argc > 2 ? argv[2] : "";
    if (!CoreBase_Init()) {
        return 1;
    }
    const std::string dashes(71, '-');
    if (!only.empty()) {
        g_rounds = 1;
        const Costs costs = Measure(only == "dashes"   ? Request(dashes, std::string(g_bodySize, '-'))
                                    : only == "broken" ? Request(dashes, BrokenDashes(dashes))
                                                       : Request("7d4a1f0c2e9b53", OrdinaryForm("7d4a1f0c2e9b53")));
        Print(only.c_str(), costs, costs);
    } else {
        const Costs ordinary = Measure(Request("7d4a1f0c2e9b53", OrdinaryForm("7d4a1f0c2e9b53")));
        const Costs ordinaryDashes = Measure(Request(dashes, OrdinaryForm(dashes)));
        const Costs allDashes = Measure(Request(dashes, std::string(g_bodySize, '-')));
        const Costs brokenDashes = Measure(Request(dashes, BrokenDashes(dashes)));
        Print("ordinary form", ordinary, ordinary);
        Print("ordinary form under 71 dashes", ordinaryDashes, ordinary);
        Print("dashes under 71 dashes", allDashes, ordinary);
        Print("broken runs of dashes under 71 dashes", brokenDashes, ordinary);
    }
    CoreBase_Fini();
}
