/*
 * Speaks the client's side of Telnet with the COM-PORT-OPTION, on byte buffers alone, with no I/O
 * of its own. Received bytes go through Take, which strips commands from the data, has Negotiate
 * append replies and passes finished subnegotiations to Answered. Those two record what the server
 * agreed to and confirmed, for Agreed, Settled and Unanswered to report; the first failure stays
 * in Refused. On the way out, Escape doubles 255 bytes and Carried maps a partial send back to the
 * caller's own bytes. Parser state outlives a call, so Take needs the bytes in the order they
 * arrived.
 */
#include "platform/TelnetComPort.h"

namespace norvell::line {

namespace {

// Telnet's commands and options (RFC 854, 856, 858) and the COM-PORT-OPTION's (RFC 2217).
constexpr std::uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr std::uint8_t Binary = 0, SuppressGoAhead = 3, ComPort = 44;
constexpr std::uint8_t SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5, PurgeData = 12;
// Server to client: the client's code plus 100.
constexpr std::uint8_t Answer = 100;
constexpr std::uint8_t NoParity = 1, OneStopBit = 1;
constexpr std::uint8_t NoFlowControl = 1, DtrOn = 8, DtrOff = 9, RtsOn = 11, RtsOff = 12;
constexpr std::uint8_t PurgeTransmitBuffer = 2;
// No answer the client checks is longer; anything longer is read past.
constexpr std::size_t LongestSub = 32;

// A 255 in the body is doubled, since a single one would be read as the start of a Telnet command
// and break the frame.
void Command(TelnetComPort::Bytes& out, std::initializer_list<std::uint8_t> body)
{
    out.insert(out.end(), {Iac, Sb, ComPort});
    for (const std::uint8_t b : body) {
        out.push_back(b);
        if (b == Iac)
            out.push_back(Iac);
    }
    out.insert(out.end(), {Iac, Se});
}

const char* ParityName(std::uint8_t value)
{
    switch (value) {
    case 2: return "odd";
    case 3: return "even";
    case 4: return "mark";
    case 5: return "space";
    default: return "unknown";
    }
}

}  // namespace

TelnetComPort::Bytes TelnetComPort::Offers()
{
    return {Iac, Will, Binary, Iac, Do, Binary, Iac, Will, SuppressGoAhead, Iac, Do, SuppressGoAhead, Iac, Will, ComPort};
}

TelnetComPort::Bytes TelnetComPort::Settings() const
{
    Bytes out;
    Command(out, {SetControl, DtrOff});
    Command(out, {SetControl, RtsOff});
    // Highest byte first: 9600 goes as 0, 0, 37, 128.
    Command(out, {SetBaudRate, static_cast<std::uint8_t>(Speed >> 24), static_cast<std::uint8_t>(Speed >> 16),
                  static_cast<std::uint8_t>(Speed >> 8), static_cast<std::uint8_t>(Speed)});
    Command(out, {SetDataSize, 8});
    Command(out, {SetParity, NoParity});
    Command(out, {SetStopSize, OneStopBit});
    Command(out, {SetControl, NoFlowControl});
    return out;
}

// A speed of 0 asks for the current one instead of setting it; Answered treats the reply like that
// to a set.
TelnetComPort::Bytes TelnetComPort::AskSpeed()
{
    Bytes out;
    Command(out, {SetBaudRate, 0, 0, 0, 0});
    return out;
}

TelnetComPort::Bytes TelnetComPort::PurgeOutput()
{
    Bytes out;
    Command(out, {PurgeData, PurgeTransmitBuffer});
    return out;
}

// SuppressGoAhead is left out: the session can do without it.
bool TelnetComPort::Agreed() const
{
    return UsBinary == Side::Yes && HimBinary == Side::Yes && UsComPort == Side::Yes;
}

// Says that answers came, not that they were right: a wrong value sets its flag too, and its
// reason goes to Refused. DTR and RTS have no flag, so silence about them holds nothing up.
bool TelnetComPort::Settled() const
{
    return SpeedAnswered && SizeAnswered && ParityAnswered && StopAnswered && FlowAnswered;
}

std::string TelnetComPort::Unanswered() const
{
    std::string list;
    const auto add = [&](bool answered, const char* what) {
        if (!answered)
            list.append(list.empty() ? "" : ", ").append(what);
    };
    add(SpeedAnswered, "speed");
    add(SizeAnswered, "data bits");
    add(ParityAnswered, "parity");
    add(StopAnswered, "stop bits");
    add(FlowAnswered, "flow control");
    return list;
}

void TelnetComPort::Refuse(const std::string& why)
{
    if (Refused.empty())
        Refused = why;
}

// The Q method of RFC 1143, for a client that only ever asks to enable: an option it
// wants is agreed once, without answering an agreement to its own request; any other
// is refused; one it needs and the server refuses ends the session.
void TelnetComPort::Negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply)
{
    const bool forUs = verb == Do || verb == Dont;
    const bool enable = verb == Do || verb == Will;
    Side* side = nullptr;
    if (forUs)
        side = option == Binary ? &UsBinary : option == SuppressGoAhead ? &UsSuppressGoAhead : option == ComPort ? &UsComPort : nullptr;
    else
        side = option == Binary ? &HimBinary : option == SuppressGoAhead ? &HimSuppressGoAhead : nullptr;
    const std::uint8_t agree = forUs ? Will : Do, decline = forUs ? Wont : Dont;
    // Also the way for a server's own Will ComPort, which gets a Dont: that option is wanted on
    // the client's side only.
    if (!side) {
        if (enable)
            reply.insert(reply.end(), {Iac, decline, option});
        return;
    }
    if (enable) {
        // Only a change from No is answered. A repeated Do finds Yes and gets no reply, so the two
        // ends cannot answer each other without end.
        if (*side == Side::No)
            reply.insert(reply.end(), {Iac, agree, option});
        *side = Side::Yes;
        return;
    }
    // Turning off an option that was on must be confirmed; a refused request needs no reply.
    if (*side == Side::Yes)
        reply.insert(reply.end(), {Iac, decline, option});
    *side = Side::No;
    if (option == Binary)
        Refuse(forUs ? "the server refuses binary data from the loader" : "the server refuses to send binary data");
    else if (option == ComPort)
        Refuse("the server does not let the loader set its line (it refuses the COM-PORT-OPTION of RFC 2217; "
               "for raw TCP use socket://)");
}

void TelnetComPort::Answered(const Bytes& sub)
{
    if (sub.size() < 2 || sub[0] != ComPort)
        return;
    const std::uint8_t code = sub[1];
    // The option, the code and four speed bytes make 6. A shorter speed answer falls through to
    // the switch, which ignores it, so the speed stays unanswered.
    if (code == Answer + SetBaudRate && sub.size() >= 6) {
        SpeedAnswered = true;
        ++SpeedAnswerCount;
        const std::uint32_t value = static_cast<std::uint32_t>(sub[2]) << 24 | static_cast<std::uint32_t>(sub[3]) << 16
                                    | static_cast<std::uint32_t>(sub[4]) << 8 | sub[5];
        if (value != Speed)
            Refuse("the server set its line to " + std::to_string(value) + " bit/s, not " + std::to_string(Speed));
        return;
    }
    if (sub.size() < 3)
        return;
    const std::uint8_t value = sub[2];
    switch (code) {
    case Answer + SetDataSize:
        SizeAnswered = true;
        if (value != 8)
            Refuse("the server set " + std::to_string(value) + " data bits, not 8");
        break;
    case Answer + SetParity:
        ParityAnswered = true;
        if (value != NoParity)
            Refuse(std::string("the server set ") + ParityName(value) + " parity, not none");
        break;
    case Answer + SetStopSize:
        StopAnswered = true;
        if (value != OneStopBit)
            Refuse("the server set " + std::string(value == 3 ? "1.5" : std::to_string(value)) + " stop bits, not 1");
        break;
    case Answer + SetControl:
        // One code answers flow control, DTR and RTS alike, so the value tells which. DTR off (9)
        // and RTS off (12) are as asked and pass silently.
        if (value >= 1 && value <= 3) {
            FlowAnswered = true;
            if (value != NoFlowControl)
                Refuse(std::string("the server keeps ") + (value == 2 ? "XON/XOFF" : "hardware") + " flow control, not none");
        } else if (value == DtrOn)
            Refuse("the server holds DTR on, not off");
        else if (value == RtsOn)
            Refuse("the server holds RTS on, not off");
        break;
    default: break;
    }
}

// Returns how many bytes for the box were put in data, at most n. The write position never passes
// the read position, so data may be the same buffer as bytes. A command cut off by the end of one
// read goes on in the next.
std::size_t TelnetComPort::Take(const std::uint8_t* bytes, std::size_t n, std::uint8_t* data, Bytes& reply)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        switch (At) {
        case State::Data:
            if (b == Iac)
                At = State::Command;
            else
                data[out++] = b;
            break;
        case State::Command:
            At = State::Data;
            if (b == Iac)
                data[out++] = Iac;
            else if (b >= Will && b <= Dont) {
                Verb = b;
                At = State::Option;
            } else if (b == Sb) {
                Sub.clear();
                SubTooLong = false;
                At = State::Sub;
            }
            break;  // any other command (NOP, GA, a data mark) carries nothing for the box
        case State::Option:
            Negotiate(Verb, b, reply);
            At = State::Data;
            break;
        case State::Sub:
        case State::SubCommand:
            if (At == State::Sub && b == Iac) {
                At = State::SubCommand;
                break;
            }
            // Only Se completes a subnegotiation. Another command inside it drops what was
            // gathered, and so does one that grew past LongestSub.
            if (At == State::SubCommand && b != Iac) {
                if (b == Se && !SubTooLong)
                    Answered(Sub);
                At = State::Data;
                break;
            }
            // Reached by a plain byte or by the second 255 of a pair, which stands for one 255 in
            // the content.
            At = State::Sub;
            if (Sub.size() < LongestSub)
                Sub.push_back(b);
            else
                SubTooLong = true;
            break;
        }
    }
    return out;
}

void TelnetComPort::Escape(const std::uint8_t* data, std::size_t n, Bytes& out)
{
    // Room for one doubled byte in 64; more of them only cost a reallocation.
    out.reserve(out.size() + n + n / 64);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        if (data[i] == Iac)
            out.push_back(Iac);
    }
}

// Turns sent, a count of escaped bytes, into a count of data bytes. With data 1, 255, 2 and sent 3
// it returns 2. With sent 2 it also returns 2 but sets split: the pair's second 255 is still owed
// and must go out before anything else.
std::size_t TelnetComPort::Carried(const std::uint8_t* data, std::size_t n, std::size_t sent, bool& split)
{
    split = false;
    std::size_t wire = 0, i = 0;
    for (; i < n && wire < sent; ++i) {
        const std::size_t length = data[i] == Iac ? 2 : 1;
        if (wire + length > sent) {
            split = true;
            return i + 1;
        }
        wire += length;
    }
    return i;
}

}  // namespace norvell::line
