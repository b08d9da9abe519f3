#pragma once

// The client's side of a Telnet session that sets a serial server's port (RFC 2217,
// the COM-PORT-OPTION): what it offers, the settings it sends, what the server's
// bytes hold (the box's bytes, negotiation owed an answer, the answers to check),
// and 0xFF doubled in the data both ways. No system call: the network line feeds it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvell::line {

class TelnetComPort {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit TelnetComPort(std::uint32_t bitsPerSecond) : Speed(bitsPerSecond) {}

    // Sent first: BINARY both ways, SUPPRESS-GO-AHEAD both ways, the COM-PORT-OPTION.
    static Bytes Offers();
    // Sent once the server takes the COM-PORT-OPTION: DTR and RTS off at once, then the
    // speed, 8 data bits, no parity, 1 stop bit, and no flow control, in the order the
    // option's text advises.
    Bytes Settings() const;
    // Asks the server to drop what it holds for its line (PURGE-DATA, its transmit buffer).
    static Bytes PurgeOutput();
    // Asks the server for its line's speed (SET-BAUDRATE 0): its answer shows that it
    // has read everything sent before.
    static Bytes AskSpeed();
    // How many answers about the speed the server has sent.
    int SpeedAnswers() const { return SpeedAnswerCount; }

    // Takes n bytes from the server: the box's bytes among them are written to data
    // (never more than n) and counted in the result; what the client owes the server
    // (answers to its offers) is appended to reply.
    std::size_t Take(const std::uint8_t* bytes, std::size_t n, std::uint8_t* data, Bytes& reply);

    // BINARY both ways and the COM-PORT-OPTION agreed.
    bool Agreed() const;
    // Every setting answered as asked. DTR and RTS are checked when an answer comes: a
    // line without modem lines (a pseudo-terminal behind ser2net) gets none for them.
    bool Settled() const;
    // The server's refusal, or an answer other than asked, in words; empty while none.
    const std::string& Refusal() const { return Refused; }
    // The settings still unanswered, in words.
    std::string Unanswered() const;

    // Appends data to out with each 0xFF doubled.
    static void Escape(const std::uint8_t* data, std::size_t n, Bytes& out);
    // Of data escaped as Escape does, how many bytes the first sent escaped bytes
    // carried: whole ones, and one 0xFF of which only the first half went (split).
    static std::size_t Carried(const std::uint8_t* data, std::size_t n, std::size_t sent, bool& split);

private:
    enum class Side : std::uint8_t { No, WantYes, Yes };
    enum class State : std::uint8_t { Data, Command, Option, Sub, SubCommand };
    void Negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply);
    void Answered(const Bytes& sub);
    void Refuse(const std::string& why);

    std::uint32_t Speed;
    // Option by option: the client's side (WILL) and the server's (DO), for the few
    // that matter; every other is refused.
    Side UsBinary = Side::WantYes, UsSuppressGoAhead = Side::WantYes, UsComPort = Side::WantYes;
    Side HimBinary = Side::WantYes, HimSuppressGoAhead = Side::WantYes;
    State At = State::Data;
    std::uint8_t Verb = 0;
    Bytes Sub;
    bool SubTooLong = false;
    // Settings answered: speed, data size, parity, stop size, flow control.
    int SpeedAnswerCount = 0;
    bool SpeedAnswered = false, SizeAnswered = false, ParityAnswered = false, StopAnswered = false, FlowAnswered = false;
    std::string Refused;
};

}  // namespace norvell::line
