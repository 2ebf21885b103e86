// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The arm64 build, run under emulation, against this machine: the block
// script's render must be the same bytes.
#include "block_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector rather
// than an error.
std::vector<unsigned char> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Builds each word from four bytes, lowest first, so bytes 01 02 03 04 give 0x04030201 on any
// host; 1 to 3 trailing bytes are dropped by the division.
std::vector<std::uint32_t> littleEndianWords (const std::vector<unsigned char>& bytes)
{
    std::vector<std::uint32_t> words (bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = (std::uint32_t) bytes[i * 4] | (std::uint32_t) bytes[i * 4 + 1] << 8 |
                   (std::uint32_t) bytes[i * 4 + 2] << 16 | (std::uint32_t) bytes[i * 4 + 3] << 24;
    return words;
}
}   // namespace

TEST (Arm64, TheBlockScriptRendersTheSameBytesAsThisMachine)
{
    const std::string program = VELMORA_ARM64_BLOCK_SCRIPT;

    // An arm64 executable (ELF machine 183), not this machine's by mistake.
    const auto header = readBytes (program);
    // The ELF machine field sits in bytes 18 and 19, read little-endian, so at least 20 bytes must
    // exist before indexing them.
    ASSERT_GE (header.size(), 20u) << program;
    ASSERT_EQ (header[18] | header[19] << 8, 183) << program << " is not an arm64 program";

    // The process id keeps concurrent runs from writing the same file.
    const std::string output = testing::TempDir() + "velmora-arm64-" + std::to_string (::getpid()) + ".f32";
    const std::string command = std::string (VELMORA_ARM64_EMULATOR) + " '" + program + "' '" + output + "'";
    // A nonzero status means the emulator or the program failed; stopping here avoids comparing
    // against a missing or partial render.
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
    const auto arm64 = littleEndianWords (readBytes (output));
    std::remove (output.c_str());

    const auto here = block_script::render();
    EXPECT_EQ (here.size(), arm64.size());
    EXPECT_EQ (block_script::firstDifference (here, arm64, "here", "arm64"), "");
}
