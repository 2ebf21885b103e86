// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace kov
{
// Deepest nesting the reader builds: the root tree is level 1; each child
// tree, each var array held in a tree's property and each var array inside
// another array is one level below its owner.
constexpr int maxValueTreeDepth = 64;

// Most trees and properties, together, the reader builds in one read.
constexpr int maxValueTreeNames = 32768;

// Most var array elements, over all arrays, the reader builds in one read.
constexpr int maxValueTreeArrayElements = 1 << 20;

// Parses the framework's binary value-tree format (as written by
// juce::ValueTree::writeToStream) from a saved project's bytes.
//
// For well-formed data, and for data that is merely cut short, the result is
// exactly the tree juce::ValueTree::readFromData gives: same types, property
// order and values, child order. Unlike that reader it trusts no count in the
// data: it never reads past `size`, never loops, reserves or allocates for
// more items than the bytes left could hold (every property, child and array
// element takes at least one byte), and stops at maxValueTreeDepth and at
// maxValueTreeNames and maxValueTreeArrayElements. So a damaged or crafted
// project returns promptly instead of hanging or exhausting memory. The only results that differ from the framework's are
// for such runaway data:
//  - a var array whose element count exceeds the bytes left gets at most as
//    many elements as there were bytes left. (Where the data ends inside an
//    array, the framework fills the rest of the array with void elements;
//    so does this reader, up to one void element per byte of data over the
//    whole read.)
//  - a tree or var array deeper than maxValueTreeDepth is read as if the
//    data ended where it begins: the tree is dropped, the array becomes a
//    void value, and nothing after it is read;
//  - likewise the tree or property beyond the first maxValueTreeNames trees
//    and properties (data holding that many names costs the framework time
//    growing with the square of their number: seconds for a few megabytes),
//    and the array element beyond the first maxValueTreeArrayElements (each
//    one a var of 16 bytes or more, for as little as one byte of data).
//    A saved state of this plug-in holds fewer than twenty names and no
//    arrays.
//
// Gives an invalid tree when there is nothing to read (no data, or an empty
// root type name).
juce::ValueTree readValueTree (const void* data, size_t size);
}   // namespace kov
