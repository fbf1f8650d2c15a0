// Feeds arbitrary bytes to the extractor's packet check, which reads every entry before anything
// is written, and cross-checks the entry-name rules.
#include "extractor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    vantrel::rar::checkPacketInMemory(data, size, &error);

    // Split the input into an entry name and a link target and check the rules hold.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t split = text.find('\n');
    const std::string name = text.substr(0, split);
    const std::string target = split == std::string::npos ? std::string() : text.substr(split + 1);
    std::string why;
    if (vantrel::rar::isSafeEntryPath(name, &why)) {
        // A name that passed must be relative and hold no ".." component.
        if (name.empty() || name[0] == '/' || name[0] == '\\') {
            __builtin_trap();
        }
        const std::string wrapped = "/" + name + "/";
        for (const char *dotdot : {"/../", "\\../", "/..\\", "\\..\\"}) {
            if (wrapped.find(dotdot) != std::string::npos) {
                __builtin_trap();
            }
        }
    }
    vantrel::rar::isSafeLinkTarget(name, target, &why);
    return 0;
}
