#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kov
{
// Parses the framework's binary value-tree format from a saved project's
// bytes, reading no further than `size`. Gives an invalid tree when there is
// nothing to read.
juce::ValueTree readValueTree (const void* data, size_t size);
} // namespace kov
