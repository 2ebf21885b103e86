#include "StateReader.h"

namespace kov
{
juce::ValueTree readValueTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    return juce::ValueTree::readFromData (data, size);
}
} // namespace kov
