// Linux input-event key codes (the X key code minus 8; the same physical keys whatever the layout) as the Windows
// raw-keyboard record of that key on a US layout: virtual-key code, make code (set 1) and the E0 prefix. Shift,
// Control and Alt keep the generic virtual-key codes the raw record carries; the make code and E0 tell the sides.
#include <array>

#include "platform/raw_input/raw_input.hpp"

namespace gc::platform::raw_input {

namespace {

struct Row {
  std::uint16_t code;
  std::uint16_t vkey;
  std::uint16_t make_code;
  bool e0;
};

// clang-format off
constexpr Row kRows[] = {
  {1, 0x1B, 0x01, false},                                                    // Escape
  {2, 0x31, 0x02, false}, {3, 0x32, 0x03, false}, {4, 0x33, 0x04, false},    // 1 2 3
  {5, 0x34, 0x05, false}, {6, 0x35, 0x06, false}, {7, 0x36, 0x07, false},    // 4 5 6
  {8, 0x37, 0x08, false}, {9, 0x38, 0x09, false}, {10, 0x39, 0x0A, false},   // 7 8 9
  {11, 0x30, 0x0B, false},                                                   // 0
  {12, 0xBD, 0x0C, false}, {13, 0xBB, 0x0D, false},                          // - =
  {14, 0x08, 0x0E, false}, {15, 0x09, 0x0F, false},                          // Backspace Tab
  {16, 'Q', 0x10, false}, {17, 'W', 0x11, false}, {18, 'E', 0x12, false}, {19, 'R', 0x13, false},
  {20, 'T', 0x14, false}, {21, 'Y', 0x15, false}, {22, 'U', 0x16, false}, {23, 'I', 0x17, false},
  {24, 'O', 0x18, false}, {25, 'P', 0x19, false},
  {26, 0xDB, 0x1A, false}, {27, 0xDD, 0x1B, false},                          // [ ]
  {28, 0x0D, 0x1C, false},                                                   // Enter
  {29, 0x11, 0x1D, false},                                                   // left Control
  {30, 'A', 0x1E, false}, {31, 'S', 0x1F, false}, {32, 'D', 0x20, false}, {33, 'F', 0x21, false},
  {34, 'G', 0x22, false}, {35, 'H', 0x23, false}, {36, 'J', 0x24, false}, {37, 'K', 0x25, false},
  {38, 'L', 0x26, false},
  {39, 0xBA, 0x27, false}, {40, 0xDE, 0x28, false}, {41, 0xC0, 0x29, false}, // ; ' `
  {42, 0x10, 0x2A, false},                                                   // left Shift
  {43, 0xDC, 0x2B, false},                                                   // backslash
  {44, 'Z', 0x2C, false}, {45, 'X', 0x2D, false}, {46, 'C', 0x2E, false}, {47, 'V', 0x2F, false},
  {48, 'B', 0x30, false}, {49, 'N', 0x31, false}, {50, 'M', 0x32, false},
  {51, 0xBC, 0x33, false}, {52, 0xBE, 0x34, false}, {53, 0xBF, 0x35, false}, // , . /
  {54, 0x10, 0x36, false},                                                   // right Shift
  {55, 0x6A, 0x37, false},                                                   // number pad *
  {56, 0x12, 0x38, false},                                                   // left Alt
  {57, 0x20, 0x39, false}, {58, 0x14, 0x3A, false},                          // Space, Caps Lock
  {59, 0x70, 0x3B, false}, {60, 0x71, 0x3C, false}, {61, 0x72, 0x3D, false}, {62, 0x73, 0x3E, false},
  {63, 0x74, 0x3F, false}, {64, 0x75, 0x40, false}, {65, 0x76, 0x41, false}, {66, 0x77, 0x42, false},
  {67, 0x78, 0x43, false}, {68, 0x79, 0x44, false},                          // F1 .. F10
  {69, 0x90, 0x45, false}, {70, 0x91, 0x46, false},                          // Num Lock, Scroll Lock
  {71, 0x67, 0x47, false}, {72, 0x68, 0x48, false}, {73, 0x69, 0x49, false}, // number pad 7 8 9
  {74, 0x6D, 0x4A, false},                                                   // number pad -
  {75, 0x64, 0x4B, false}, {76, 0x65, 0x4C, false}, {77, 0x66, 0x4D, false}, // number pad 4 5 6
  {78, 0x6B, 0x4E, false},                                                   // number pad +
  {79, 0x61, 0x4F, false}, {80, 0x62, 0x50, false}, {81, 0x63, 0x51, false}, // number pad 1 2 3
  {82, 0x60, 0x52, false}, {83, 0x6E, 0x53, false},                          // number pad 0 .
  {86, 0xE2, 0x56, false},                                                   // the extra key beside left Shift
  {87, 0x7A, 0x57, false}, {88, 0x7B, 0x58, false},                          // F11 F12
  {96, 0x0D, 0x1C, true},                                                    // number pad Enter
  {97, 0x11, 0x1D, true},                                                    // right Control
  {98, 0x6F, 0x35, true},                                                    // number pad /
  {99, 0x2C, 0x37, true},                                                    // Print Screen
  {100, 0x12, 0x38, true},                                                   // right Alt
  {102, 0x24, 0x47, true}, {103, 0x26, 0x48, true}, {104, 0x21, 0x49, true}, // Home Up PageUp
  {105, 0x25, 0x4B, true}, {106, 0x27, 0x4D, true},                          // Left Right
  {107, 0x23, 0x4F, true}, {108, 0x28, 0x50, true}, {109, 0x22, 0x51, true}, // End Down PageDown
  {110, 0x2D, 0x52, true}, {111, 0x2E, 0x53, true},                          // Insert Delete
  {113, 0xAD, 0x20, true}, {114, 0xAE, 0x2E, true}, {115, 0xAF, 0x30, true}, // mute, volume down, up
  {119, 0x13, 0x45, false},                                                  // Pause
  {125, 0x5B, 0x5B, true}, {126, 0x5C, 0x5C, true}, {127, 0x5D, 0x5D, true}, // left, right Meta; Menu
  {163, 0xB0, 0x19, true}, {164, 0xB3, 0x22, true},                          // next track, play/pause
  {165, 0xB1, 0x10, true}, {166, 0xB2, 0x24, true},                          // previous track, stop
  {183, 0x7C, 0x64, false}, {184, 0x7D, 0x65, false}, {185, 0x7E, 0x66, false}, {186, 0x7F, 0x67, false},
  {187, 0x80, 0x68, false}, {188, 0x81, 0x69, false}, {189, 0x82, 0x6A, false}, {190, 0x83, 0x6B, false},
  {191, 0x84, 0x6C, false}, {192, 0x85, 0x6D, false}, {193, 0x86, 0x6E, false}, {194, 0x87, 0x76, false},
};
// clang-format on

constexpr std::size_t kHighestCode = 255;

constexpr std::array<KeyboardRecord, kHighestCode + 1> build_index() {
  std::array<KeyboardRecord, kHighestCode + 1> index{};
  for (const Row& r : kRows) index[r.code] = {r.vkey, r.make_code, r.e0 ? kKeyE0 : std::uint16_t{0}};
  return index;
}

constexpr auto kIndex = build_index();

}  // namespace

KeyboardRecord keyboard_record_for_linux_code(std::uint16_t code) {
  return code <= kHighestCode ? kIndex[code] : KeyboardRecord{};
}

}  // namespace gc::platform::raw_input
