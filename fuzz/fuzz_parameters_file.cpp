// The parameters file: loaded from a file holding the input; what loads whole must come back
// unchanged after a save and a load.
#include "base/errors.h"
#include "base/printable_text.h"
#include "fuzz_temp_file.h"
#include "files/parameters_file.h"

#include <string_view>

using namespace pelvan;

namespace {

// A first line that still begins with a byte-order mark after loading is read as a mark
// when the saved file is loaded again: such a line cannot come back unchanged.
bool beginsWithMark(std::string_view line) {
    return line.starts_with("\xEF\xBB\xBF") || line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF");
}

// Files are written in UTF-8, and a file that is not valid UTF-8 is read as Windows-1250: only
// texts that are valid UTF-8 (those a file without a byte-order mark gives) come back unchanged.
bool allUtf8(const Parameters& p) {
    for (const std::string* field : {&p.controllerPort, &p.firstConnectDelay, &p.activeConnectDelay,
                                     &p.readDelay, &p.modbusPort, &p.address})
        if (!isValidUtf8(*field)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratchPath("Pelvan.txt");
    static const std::string copy = fuzz::scratchPath("PelvanCopy.txt");
    fuzz::writeBytes(path, data, size);
    Parameters loaded;
    try {
        fuzz::require(loadParameters(path, loaded), "an existing file is loaded");
    } catch (const ConversionError&) {
        return 0;
    } catch (const FileError&) {
        return 0;
    }
    if (beginsWithMark(loaded.controllerPort) || !allUtf8(loaded)) return 0;
    saveParameters(copy, loaded);
    Parameters again;
    fuzz::require(loadParameters(copy, again), "the saved file exists");
    fuzz::require(again == loaded, "parameters survive a save and a load");
    return 0;
}
