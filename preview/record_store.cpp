// The record writer's store of one record, out of line for builds instrumented for fuzzing.
// This file is built without comparison tracing there: the sign and staging checks run for
// every record of every design and have nothing to do with what the input says.
#include "preview/stitch_file.h"

namespace kavrol {

void RecordWriter::StoreRecordOutOfLine(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
    StoreRecord(flags, vertical, horizontal);
}

} // namespace kavrol
