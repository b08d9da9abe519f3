#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PortList.h"

namespace norvell {

// One entry of the settings dialog's port list and the device it leads to.
struct PortChoice {
    std::string Text;
    std::string Location;
};

// "منفذ 1".."منفذ 4" for Com1..Com4, then each port of listed that none of those
// four leads to, as its name and, in brackets, its description.
std::vector<PortChoice> PortChoices(const std::vector<SerialPortInfo>& listed);

// The settings dialog's behaviour, FrmConfig: the two indices it is handed and gives
// back, the lists it offers and the positions it shows.
class SettingsBehaviour {
public:
    SettingsBehaviour();

    void FormCreate();
    // Reads the system's ports again; the dialog then shows PortTexts and BaudTexts
    // at PortPosition and BaudPosition.
    void ShowIndices();
    // OK: the positions selected in the two lists become the indices.
    void BtnOKClick(int portPosition, int baudPosition);

    std::vector<std::string> PortTexts() const;
    static std::vector<std::string> BaudTexts();
    // The position to select for each index; -1 selects nothing.
    int PortPosition() const;
    int BaudPosition() const;
    // The system location of the listed port at position index (4 and on); empty if none.
    std::string ListedPort(int index) const;

    std::int32_t PortIndex = 0;
    std::int32_t BaudIndex = 0;
    // Where the system's ports come from; tests list their own.
    std::function<std::vector<SerialPortInfo>()> ListPorts = ListSerialPorts;

private:
    std::vector<PortChoice> Ports;
};

}  // namespace norvell
