// Build-time tool: writes a C++ source that places the program's version resource in the ELF
// section ".vz_version", where the program's own version lookup finds it.
// Usage: vz_version_blob_gen <output.cpp> <major> <minor> <patch> <tweak>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "version_writer.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <output.cpp> <major> <minor> <patch> <tweak>\n", argv[0]);
        return 2;
    }
    std::uint16_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint16_t>(std::strtoul(argv[2 + i], nullptr, 10));
    const auto blob =
        vz::support::version::buildVersionInfo(vz::support::version::programVersionInfo(v[0], v[1], v[2], v[3]));

    std::string text =
        "// Generated at build time by vz_version_blob_gen: the program's version resource.\n"
        "#if defined(__has_attribute)\n"
        "#if __has_attribute(retain)\n"
        "#define VZ_RETAIN __attribute__((retain))\n"
        "#endif\n"
        "#endif\n"
        "#ifndef VZ_RETAIN\n"
        "#define VZ_RETAIN\n"
        "#endif\n"
        "__attribute__((section(\".vz_version\"), used, aligned(4))) VZ_RETAIN\n"
        "static const unsigned char vz_version_resource[] = {";
    for (std::size_t i = 0; i < blob.size(); ++i) {
        if (i % 16 == 0) text += "\n   ";
        text += " " + std::to_string(blob[i]) + ",";
    }
    text += "\n};\n";

    const std::string path = argv[1];
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return 1;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
