// The colours of the display: the eight colours that screens, views and
// the frames share, and the frames' 16-entry palette built from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Black, red, green, yellow, blue, magenta, cyan, white, as 0x00RRGGBB.
constexpr std::array<uint32_t, 8> DISPLAY_COLOURS = {
    0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Every component of a colour inverted.
constexpr uint32_t display_Complement(uint32_t rgb) {
    return ~rgb & 0xFFFFFF;
}

// What each pixel value of a frame shows, as 0x00RRGGBB. Colour: entries
// 0-7 the eight colours and entry 15 - i the complement of colour i, so
// that inverting a pixel's four bits shows the complement of its colour.
// Monochrome: entry 0 white, entry 1 black (the other entries unused).
constexpr std::array<uint32_t, 16> display_FramePalette(bool colour) {
    std::array<uint32_t, 16> p{};
    if (!colour) {
        p[0] = 0xFFFFFF;
        p[1] = 0x000000;
        return p;
    }
    for (int i = 0; i < 8; ++i) {
        p[size_t(i)] = DISPLAY_COLOURS[size_t(i)];
        p[size_t(15 - i)] = display_Complement(DISPLAY_COLOURS[size_t(i)]);
    }
    return p;
}
