#pragma once
// The modes of TerminalEmulator, shared by the files that carry out its sequences.
#include "terminal/TerminalEmulator.h"

#include <unordered_map>

namespace TerminalModes {
// A control sequence as the emulator sends it: CSI, then the body.
inline QByteArray csi(const QByteArray &body)
{
    return QByteArrayLiteral("\x1b[") + body;
}

// Every private mode the emulator answers for, with its value after a reset.
inline const std::unordered_map<uint16_t, bool> &defaultModes()
{
    static const std::unordered_map<uint16_t, bool> modes{
        {1, false},    {3, false},    {5, false},    {6, false},    {7, true},     {9, false},
        {12, true},    {25, true},    {40, false},   {47, false},   {69, false},   {1000, false}, {1002, false},
        {1003, false}, {1004, false}, {1005, false}, {1006, false}, {1007, true},  {1015, false},
        {1047, false}, {1048, false}, {1049, false}, {2004, false}, {2026, false}, {2027, true},
        {2048, false},
    };
    return modes;
}

} // namespace TerminalModes

struct TerminalEmulator::Modes
{
    std::unordered_map<uint16_t, bool> values = TerminalModes::defaultModes();
    bool keypadApplication = false;
    bool insert = false;   // IRM
    bool newLine = false;  // LNM
    bool autowrap = true;  // DECAWM, kept apart from `values` for the printing path
    bool origin = false;   // DECOM
    bool sideMargins = false; // DECLRMM
    bool reverse = false;  // DECSCNM
};

