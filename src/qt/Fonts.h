#pragma once

#include <QFont>

namespace norvell {

// 8-point "MS Sans Serif" where the system has it, else the platform's own UI font at 8 points.
QFont FormFont();

}  // namespace norvell
