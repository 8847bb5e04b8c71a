// The slave configuration file (ConfigModBusSlave.txt), loaded from a file holding the input.
// Input: a byte choosing the decimal separator (bit 0: ','), then the file's bytes.
#include "base/errors.h"
#include "fuzz_temp_file.h"
#include "store/measurement.h"
#include "base/number_text.h"

using namespace pelvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string path = fuzz::scratchPath("ConfigModBusSlave.txt");
    static MEASUREMENT* m = new MEASUREMENT;
    setDecimalSeparator(data[0] & 1 ? ',' : '.');
    fuzz::writeBytes(path, data + 1, size - 1);
    try {
        m->loadSlaveConfiguration(path);
    } catch (const ConversionError&) {
    } catch (const FileError&) {
    }
    return 0;
}
