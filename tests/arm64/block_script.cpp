// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// block_script OUT          renders the fixed script into OUT (the floats'
//                           bytes, little-endian)
// block_script compare A B  names the first sample where two renders differ
#include "block_script.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace
{
// Inverse of writeRender: for each word it shifts in bytes 3, 2, 1 and 0 in turn, so bytes 01 02
// 03 04 become 0x04030201 whatever the host's byte order; an unreadable file gives no words, which
// firstDifference reports as renders ending early.
std::vector<std::uint32_t> readRender (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words (bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 3; k >= 0; --k)
            words[i] = (words[i] << 8) | (unsigned char) bytes[i * 4 + (size_t) k];
    return words;
}

// Writes each word lowest byte first; returns false if the file could not be opened or the write
// failed.
bool writeRender (const char* path, const std::vector<std::uint32_t>& words)
{
    std::vector<char> bytes (words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + (size_t) k] = (char) (words[i] >> (8 * k));
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return (bool) out;
}
}   // namespace

// One argument renders and writes; the exit status 0 or 1 tells whether writing succeeded.
int main (int argc, char** argv)
{
    if (argc == 2)
        return writeRender (argv[1], block_script::render()) ? 0 : 1;

    if (argc == 4 && std::string (argv[1]) == "compare")
    {
        const auto difference = block_script::firstDifference (readRender (argv[2]), readRender (argv[3]), "first",
                                                               "second");
        // Exit 0 for identical renders, 1 for a difference and 2 for bad usage, so a calling
        // script can tell them apart.
        if (difference.empty())
        {
            std::cout << "identical\n";
            return 0;
        }
        std::cout << "first difference: " << difference << "\n";
        return 1;
    }

    std::cerr << "usage: block_script OUT | block_script compare A B\n";
    return 2;
}
