// The RFC 2217 client's bytes: what it sends, what it makes of a server's, and 0xFF
// doubled in the data both ways. The server's greeting and answers are ser2net's own
// (4.3, Debian 12), as it sent them to a client on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TelnetComPort.h"

namespace norvell::line {
namespace {

using Bytes = TelnetComPort::Bytes;

// ser2net's opening: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
// DO COM-PORT-OPTION, then the box's start request, which came before any setting.
const Bytes Ser2netGreeting{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF,
                            0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C, 0x02, 0x01, 0x03};

Bytes Sub(std::initializer_list<std::uint8_t> body)
{
    Bytes out{0xFF, 0xFA, 0x2C};
    out.insert(out.end(), body);
    out.insert(out.end(), {0xFF, 0xF0});
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Taken {
    Bytes Data, Reply;
};

Taken Feed(TelnetComPort& telnet, const Bytes& bytes)
{
    Taken t;
    t.Data.resize(bytes.size());
    t.Data.resize(telnet.Take(bytes.data(), bytes.size(), t.Data.data(), t.Reply));
    return t;
}

// What ser2net answers to the settings at 115200, as it answered them (DTR and RTS get
// no answer on its pseudo-terminal).
const Bytes Ser2netAnswers = Cat({Sub({0x65, 0x00, 0x01, 0xC2, 0x00}), Sub({0x66, 8}), Sub({0x67, 1}), Sub({0x68, 1}), Sub({0x69, 1})});

TEST(TelnetComPort, OffersAndSettingsAreTheBoxsLine)
{
    EXPECT_EQ(TelnetComPort::Offers(), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x2C}));
    // DTR off and RTS off first, then speed, 8 data bits, no parity, 1 stop bit, no flow control.
    EXPECT_EQ(TelnetComPort(115200).Settings(), Cat({Sub({5, 9}), Sub({5, 12}), Sub({1, 0x00, 0x01, 0xC2, 0x00}), Sub({2, 8}), Sub({3, 1}),
                                                     Sub({4, 1}), Sub({5, 1})}));
    EXPECT_EQ(TelnetComPort(9600).Settings()[20], 0x25);
    // A 0xFF inside a command's value is doubled like any other.
    const Bytes speed = TelnetComPort(0x000001FF).Settings();
    EXPECT_EQ(Bytes(speed.begin() + 14, speed.begin() + 25), (Bytes{0xFF, 0xFA, 0x2C, 1, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xF0}));
    EXPECT_EQ(TelnetComPort::PurgeOutput(), Sub({12, 2}));
    EXPECT_EQ(TelnetComPort::AskSpeed(), Sub({1, 0, 0, 0, 0}));
}

TEST(TelnetComPort, Ser2netsSessionAgreesAndSettles)
{
    TelnetComPort telnet(115200);
    const Taken greeting = Feed(telnet, Ser2netGreeting);
    EXPECT_TRUE(telnet.Agreed());
    // Only ECHO is answered (refused): the rest answer the client's own offers.
    EXPECT_EQ(greeting.Reply, (Bytes{0xFF, 0xFE, 0x01}));
    EXPECT_EQ(greeting.Data, (Bytes{0x02, 0x01, 0x03}));
    EXPECT_FALSE(telnet.Settled());
    EXPECT_EQ(telnet.Unanswered(), "speed, data bits, parity, stop bits, flow control");
    // Its late DO SGA and its modem state change nothing, and are answered with nothing.
    const Taken answers = Feed(telnet, Cat({{0xFF, 0xFD, 0x03}, Sub({0x6B, 0x00}), Ser2netAnswers, {0x02, 0x02}}));
    EXPECT_TRUE(answers.Reply.empty());
    EXPECT_EQ(answers.Data, (Bytes{0x02, 0x02}));
    EXPECT_TRUE(telnet.Settled());
    EXPECT_EQ(telnet.Refusal(), "");
    // The answer to a question about the speed, after the data, is counted.
    EXPECT_EQ(telnet.SpeedAnswers(), 1);
    Feed(telnet, Sub({0x65, 0x00, 0x01, 0xC2, 0x00}));
    EXPECT_EQ(telnet.SpeedAnswers(), 2);
    // Asked again for what is agreed: no answer, so no loop.
    EXPECT_TRUE(Feed(telnet, {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}).Reply.empty());
    // An option nobody offered is refused, whichever side it is asked for.
    EXPECT_EQ(Feed(telnet, {0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x1F}).Reply, (Bytes{0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x1F}));
}

struct RefusalCase {
    const char* name;
    Bytes server;
    const char* refusal;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class TelnetComPortRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(TelnetComPortRefusal, IsToldInWords)
{
    TelnetComPort telnet(115200);
    Feed(telnet, GetParam().server);
    EXPECT_EQ(telnet.Refusal(), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TelnetComPortRefusal,
    testing::Values(RefusalCase{"Speed", Sub({0x65, 0x00, 0x00, 0xE1, 0x00}), "the server set its line to 57600 bit/s, not 115200"},
                    RefusalCase{"DataBits", Sub({0x66, 7}), "the server set 7 data bits, not 8"},
                    RefusalCase{"Parity", Sub({0x67, 3}), "the server set even parity, not none"},
                    RefusalCase{"StopBits", Sub({0x68, 3}), "the server set 1.5 stop bits, not 1"},
                    RefusalCase{"FlowControl", Sub({0x69, 3}), "the server keeps hardware flow control, not none"},
                    RefusalCase{"Dtr", Sub({0x69, 8}), "the server holds DTR on, not off"},
                    RefusalCase{"Rts", Sub({0x69, 11}), "the server holds RTS on, not off"},
                    RefusalCase{"ComPortOption", {0xFF, 0xFE, 0x2C},
                                "the server does not let the loader set its line (it refuses the COM-PORT-OPTION of RFC 2217; "
                                "for raw TCP use socket://)"},
                    RefusalCase{"BinaryFromTheLoader", {0xFF, 0xFE, 0x00}, "the server refuses binary data from the loader"},
                    RefusalCase{"BinaryToTheLoader", {0xFF, 0xFC, 0x00}, "the server refuses to send binary data"},
                    // The first refusal is the one told.
                    RefusalCase{"FirstOfTwo", Cat({Sub({0x66, 7}), Sub({0x67, 2})}), "the server set 7 data bits, not 8"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(TelnetComPort, DataIsUndoubledAcrossAnyCut)
{
    // 0xFF doubled, a NOP, a go-ahead, an answer and a subnegotiation too long to be one,
    // cut at every byte: the box's bytes come out the same.
    Bytes long_sub{0xFF, 0xFA, 0x2C, 0x65};
    long_sub.insert(long_sub.end(), 40, 0x00);
    long_sub.insert(long_sub.end(), {0xFF, 0xF0});
    const Bytes server = Cat({{0x41, 0xFF, 0xFF, 0x42, 0xFF, 0xF1, 0x43, 0xFF, 0xF9}, Sub({0x66, 8}), {0xFF, 0xFF}, long_sub, {0x44}});
    const Bytes box{0x41, 0xFF, 0x42, 0x43, 0xFF, 0x44};
    for (std::size_t cut = 0; cut <= server.size(); ++cut) {
        TelnetComPort telnet(115200);
        Bytes data = Feed(telnet, Bytes(server.begin(), server.begin() + static_cast<std::ptrdiff_t>(cut))).Data;
        const Bytes rest = Feed(telnet, Bytes(server.begin() + static_cast<std::ptrdiff_t>(cut), server.end())).Data;
        data.insert(data.end(), rest.begin(), rest.end());
        EXPECT_EQ(data, box) << "cut at " << cut;
        EXPECT_EQ(telnet.Unanswered(), "speed, parity, stop bits, flow control") << "cut at " << cut;
    }
}

TEST(TelnetComPort, EscapedDataIsCarriedByteForByte)
{
    const Bytes data{0x01, 0xFF, 0x02, 0xFF};
    Bytes wire;
    TelnetComPort::Escape(data.data(), data.size(), wire);
    EXPECT_EQ(wire, (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF}));
    // Of the escaped bytes that went: how many data bytes, and whether an 0xFF went half.
    const std::pair<std::size_t, bool> carried[] = {{0, false}, {1, false}, {2, true}, {2, false}, {3, false}, {4, true}, {4, false}};
    for (std::size_t sent = 0; sent <= wire.size(); ++sent) {
        bool split = true;
        EXPECT_EQ(TelnetComPort::Carried(data.data(), data.size(), sent, split), carried[sent].first) << sent;
        EXPECT_EQ(split, carried[sent].second) << sent;
    }
}

}  // namespace
}  // namespace norvell::line
