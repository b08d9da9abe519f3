#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PortRun.h"

namespace norvell::load {

// Progress and outcome on stderr. On a terminal one live line, redrawn in place;
// otherwise plain lines, one per status change and per 10 %, so logs stay short.
class Reporter : public QObject {
public:
    Reporter(std::vector<PortRun*> runs, bool terminal, bool quiet);

    void Changed(PortRun& run);
    void Trace(const QString& port, const std::string& line);
    // The final word on each port, and a table when there were several.
    void Summary();

private:
    void Redraw();
    std::string Prefix(const PortRun& run) const;
    std::string LiveText(const PortRun& run) const;

    std::vector<PortRun*> Runs;
    bool Terminal;
    bool Quiet;
    QTimer RedrawTimer;
    std::size_t LineLength = 0;
    struct Printed {
        std::set<std::string> seen;
        int decile = 0;
    };
    std::map<const PortRun*, Printed> Last;
};

}  // namespace norvell::load
