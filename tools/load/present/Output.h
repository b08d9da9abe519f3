#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace norvell::load {

// The loader's words to its terminal, log or pipe, written by a thread of their
// own: a reader that stalls, or a pipe that closed, never holds up a line. Beyond
// a bound, text waiting to be written is dropped, and the drop is told once
// the reader catches up.
namespace output {

// text on one line: line breaks become spaces (the port's open error holds a
// carriage return) and other control characters '?', so no name can split a line.
std::string OneLine(std::string text);

void Err(std::string text);
void Out(std::string text);
// On a terminal: lines held at the bottom of stderr, each call drawing them afresh
// in place of the last; any other text for stderr is written above them. bells:
// BEL characters sounded with this drawing.
void Block(std::vector<std::string> lines, int bells = 0);
// The lines stay on the screen as last drawn, and what follows comes below them.
void EndBlock();
// Waits while the reader keeps taking what is queued. False when it took nothing
// for the whole limit: what is left is dropped and the process must not wait on it.
bool Finish(std::chrono::milliseconds limit);

}  // namespace output
}  // namespace norvell::load
