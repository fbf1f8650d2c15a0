// Packet extractor started by the updater: Rar x <packet> <folder> -o+
#include "extractor.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    using namespace vantrel::rar;
    // Exactly four arguments are accepted, with a literal "x" first and "-o+" last. Anything else
    // prints the usage and exits with 2.
    if (argc != 5 || std::strcmp(argv[1], "x") != 0 || std::strcmp(argv[4], "-o+") != 0) {
        std::fprintf(stderr, "usage: Rar x <packet> <folder> -o+\n");
        return Usage;
    }
    std::string error;
    // On failure, stderr gets the packet and the reason, and the exit code is 1. Nothing is
    // unpacked unless the whole packet passes its checks.
    if (extractPacket(argv[2], argv[3], &error) != Ok) {
        std::fprintf(stderr, "Rar: %s: %s\n", argv[2], error.c_str());
        return Failed;
    }
    std::printf("Rar: %s unpacked into %s\n", argv[2], argv[3]);
    return Ok;
}
