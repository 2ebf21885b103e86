// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// Writes the parameter table's texts as a CMake script, for the step that
// completes the LV2 description (CompleteLv2Bundle.cmake): each parameter's
// ID in host order, its kind, its description and, for a choice, its
// choices in order. So the description a host shows is the one the
// parameters are defined with.
//
//   velmora_parameter_texts <output.cmake>

#include "Parameters.h"

#include <fstream>
#include <iostream>
#include <string>

namespace
{
// A CMake quoted argument: backslashes, quotes and dollars escaped.
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '\\' || c == '"' || c == '$' || c == ';')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* kindName (kov::params::Kind kind)
{
    switch (kind)
    {
        case kov::params::Kind::percent: return "percent";
        case kov::params::Kind::toggle: return "toggle";
        case kov::params::Kind::choice: return "choice";
        case kov::params::Kind::frequency: return "frequency";
    }
    return "";
}
}   // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: velmora_parameter_texts <output.cmake>\n";
        return 2;
    }

    std::string script = "# Written by velmora_parameter_texts from the parameter table.\n";
    std::string ids;
    for (const auto& p : kov::params::all)
    {
        const std::string id = p.id;
        ids += (ids.empty() ? "" : ";") + id;
        script += "set(velmora_parameter_" + id + "_kind " + kindName (p.kind) + ")\n";
        script += "set(velmora_parameter_" + id + "_comment " + quoted (p.description) + ")\n";
        if (p.kind == kov::params::Kind::choice)
        {
            if (id != kov::params::detector)
            {
                std::cerr << "velmora_parameter_texts: no choices known for " << id << "\n";
                return 1;
            }
            std::string choices;
            for (const auto* choice : kov::params::detectorChoices)
                choices += (choices.empty() ? "" : ";") + std::string (choice);
            script += "set(velmora_parameter_" + id + "_choices \"" + choices + "\")\n";
        }
    }
    script += "set(velmora_parameters \"" + ids + "\")\n";

    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (! out)
    {
        std::cerr << "velmora_parameter_texts: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
